// Status LEDs on GPIO port F pins 1, 2 and 3, and a console dump of a block of bytes.
#pragma once
#include <stdint.h>

// 1 once the LED pins are outputs. Every LED function configures them on first use.
extern int isLEDsInit;

// LED arguments are port F pin masks: GPIO_PIN_1 (0x02), GPIO_PIN_2 (0x04), GPIO_PIN_3 (0x08) or
// their union; only the low byte is used. Each write is one masked store, nothing is read back.
void initLEDs();
// Pins in the mask high, the other two LED pins low.
void onLED(int LED);
// Pins in the mask low; the others keep their state.
void offLED(int LED);
// Pin 2 high.
void turnOnLED();
// Pins 1, 2 and 3 low.
void turnOffLED();
// Pin 2 high for 200 ms, then low (blocks for the 200 ms).
void flashLED();

// Prints each byte as "[i]= 0xhh   ". With isOneLine false every entry ends its line; with
// isOneLine true a line holds perLine entries (perLine 0: all on one line). Continuation lines
// start with seven spaces so entries line up; the dump ends with "\n".
void dumpBytes(uint8_t *bytes, uint32_t len, bool isOneLine, uint32_t perLine);
