// GPIO. The firmware relies on: UART pins handed to their peripheral, port F pins 1-3 as push-pull
// outputs, and GPIOPinWrite changing exactly the pins it names with one store (no read-modify-
// write that an interrupt could tear).
//
// Pins locked at reset (PC0-3 JTAG, PD7, PF0 NMI: GPIOCR bit 0) keep their AFSEL/PUR/PDR/DEN
// until GPIOPinUnlock commits them; GPIOPinTypeUART does not do it on its own (unlocking the JTAG
// pins would cut the debugger off), the caller names the pins it means.
#include "gpio.h"

#include "hw_access.h"
#include "hw_gpio.h"
#include "hw_memmap.h"
#include "hw_poll.h"
#include "pin_map.h"

using platform::regClear;
using platform::regSet;

namespace {

constexpr uint32_t kPortBase[] = {GPIO_PORTA_BASE, GPIO_PORTB_BASE, GPIO_PORTC_BASE,
                                  GPIO_PORTD_BASE, GPIO_PORTE_BASE, GPIO_PORTF_BASE};
constexpr uint32_t kNumPorts = sizeof(kPortBase) / sizeof(kPortBase[0]);

// Digital pad, 2 mA drive, no pull resistor (selecting DR2R clears DR4R/DR8R in hardware).
void padDigital2mA(uint32_t base, uint8_t pins) {
    regSet(base + GPIO_O_DR2R, pins);
    regClear(base + GPIO_O_PUR, pins);
    regClear(base + GPIO_O_PDR, pins);
    regSet(base + GPIO_O_DEN, pins);
}

} // namespace

// Data sheet: write the key to GPIOLOCK, set the pins' GPIOCR bits, lock again (any other value
// written to GPIOLOCK locks it).
void GPIOPinUnlock(uint32_t portBase, uint8_t pins) {
    hwWrite32(portBase + GPIO_O_LOCK, GPIO_LOCK_KEY);
    regSet(portBase + GPIO_O_CR, pins);
    hwWrite32(portBase + GPIO_O_LOCK, 0);
}

// AFSEL hands the pins to the peripheral selected in PCTL (GPIOPinConfigure); the UART then
// drives the direction itself, so DIR is left as input.
void GPIOPinTypeUART(uint32_t portBase, uint8_t pins) {
    regClear(portBase + GPIO_O_DIR, pins);
    regSet(portBase + GPIO_O_AFSEL, pins);
    padDigital2mA(portBase, pins);
}

void GPIOPinTypeGPIOOutput(uint32_t portBase, uint8_t pins) {
    regSet(portBase + GPIO_O_DIR, pins);
    regClear(portBase + GPIO_O_AFSEL, pins);
    padDigital2mA(portBase, pins);
}

// Address bits 9:2 mask the access: base + (pins << 2) touches only `pins`.
void GPIOPinWrite(uint32_t portBase, uint8_t pins, uint8_t value) {
    hwWrite32(portBase + (uint32_t(pins) << 2), value);
}

int32_t GPIOPinRead(uint32_t portBase, uint8_t pins) {
    return int32_t(hwRead32(portBase + (uint32_t(pins) << 2)) & 0xFFu);
}

// pin_map.h value: (port << 16) | (pin << 8) | PMC; PCTL holds 4 bits per pin.
void GPIOPinConfigure(uint32_t pinConfig) {
    const uint32_t port = (pinConfig >> 16) & 0xFFu;
    const uint32_t shift = 4u * ((pinConfig >> 8) & 0x7u);
    if (port >= kNumPorts) return;
    const uint32_t pctl = kPortBase[port] + GPIO_O_PCTL;
    hwWrite32(pctl, (hwRead32(pctl) & ~(0xFu << shift)) | ((pinConfig & 0xFu) << shift));
}
