// GPIO ports A-F: pin types, alternate-function multiplexing, masked data writes.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPIO_PIN_0 0x01u
#define GPIO_PIN_1 0x02u
#define GPIO_PIN_2 0x04u
#define GPIO_PIN_3 0x08u
#define GPIO_PIN_4 0x10u
#define GPIO_PIN_5 0x20u
#define GPIO_PIN_6 0x40u
#define GPIO_PIN_7 0x80u

// Commits pins locked at reset (PD7, PF0, the JTAG pins PC0-3) so that their alternate function,
// pulls and digital enable can change: GPIOLOCK key, GPIOCR bits, locked again.
void GPIOPinUnlock(uint32_t portBase, uint8_t pins);
void GPIOPinTypeUART(uint32_t portBase, uint8_t pins);
void GPIOPinTypeGPIOOutput(uint32_t portBase, uint8_t pins);
// Writes `value` to the pins in `pins` only (one masked store to the data register).
void GPIOPinWrite(uint32_t portBase, uint8_t pins, uint8_t value);
int32_t GPIOPinRead(uint32_t portBase, uint8_t pins);
// Selects a pin's peripheral function; `pinConfig` is one of the GPIO_Pxn_yyy values of pin_map.h.
void GPIOPinConfigure(uint32_t pinConfig);

#ifdef __cplusplus
}
#endif
