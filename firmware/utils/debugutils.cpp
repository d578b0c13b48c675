/*
 * Drives three status LEDs through masked GPIO writes and prints blocks of bytes on the console.
 * The functions that write LED pins first go through ensureLEDs, which configures the port once
 * and relies on isLEDsInit to remember it. dumpBytes shares no state with them.
 */
#include "utils/debugutils.h"

#include "gpio.h"
#include "hw_memmap.h"
#include "sysctl.h"
#include "uartstdio.h"
#include "utils/utilities.h"

int isLEDsInit = 0;

namespace {

constexpr uint8_t kLedPins = GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_3; // 0x0E
constexpr int kFlashMs = 200;

void ensureLEDs() {
    if (isLEDsInit == 0) initLEDs();
}

} // namespace

void initLEDs() {
    isLEDsInit = 1;
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOF);
    GPIOPinTypeGPIOOutput(GPIO_PORTF_BASE, kLedPins);
}

void onLED(int LED) {
    ensureLEDs();
    // The mask covers all three pins, so onLED(0x08) drives pin 3 high and pins 1 and 2 low.
    GPIOPinWrite(GPIO_PORTF_BASE, kLedPins, static_cast<uint8_t>(LED));
}

void offLED(int LED) {
    ensureLEDs();
    GPIOPinWrite(GPIO_PORTF_BASE, static_cast<uint8_t>(LED), 0);
}

void turnOnLED() {
    ensureLEDs();
    GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_2, GPIO_PIN_2);
}

void turnOffLED() {
    ensureLEDs();
    GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_1, 0);
    GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_2, 0);
    GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_3, 0);
}

void flashLED() {
    ensureLEDs();
    GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_2, GPIO_PIN_2);
    delayMS(kFlashMs);
    GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_2, 0);
}

void dumpBytes(uint8_t *bytes, uint32_t len, bool isOneLine, uint32_t perLine) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < len; i++) {
        UARTprintf("[%i]= 0x%02x   ", static_cast<int>(i), bytes[i]);
        count++;
        // count is at least 1 here, so perLine 0 never matches; 12 bytes at 8 per line break after
        // entry 7.
        if (!isOneLine || count == perLine) {
            UARTprintf("\n       ");
            count = 0;
        }
    }
    UARTprintf("\n");
}
