// USB device interrupt entry. The firmware relies on: nothing - both images name the handler in
// their vector tables but never start the USB controller, whose clock (RCGCUSB) stays off, so its
// registers may not even be read (a gated block is a bus fault). A stray request (a pended
// interrupt) is answered by switching the USB0 line off in the NVIC, so it cannot repeat.
#include "usbdevice.h"

#include "hw_ints.h"
#include "interrupt.h"

void USB0DeviceIntHandler(void) { IntDisable(INT_USB0); }
