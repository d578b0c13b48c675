// USB device interrupt entry named in both vector tables. No code here starts the USB controller:
// the handler only acknowledges whatever the controller reports.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void USB0DeviceIntHandler(void);

#ifdef __cplusplus
}
#endif
