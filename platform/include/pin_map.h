// Pin multiplexing values for GPIOPinConfigure: (port index << 16) | (pin << 8) | PMC value,
// port index 0 = A ... 5 = F; the PMC value goes into GPIOPCTL bits 4*pin+3:4*pin.
#pragma once
#include <stdint.h>

#define GPIO_PIN_CONFIG(port, pin, pmc) ((((uint32_t)(port)) << 16) | (((uint32_t)(pin)) << 8) | (uint32_t)(pmc))

#define GPIO_PA0_U0RX GPIO_PIN_CONFIG(0, 0, 1)
#define GPIO_PA1_U0TX GPIO_PIN_CONFIG(0, 1, 1)
#define GPIO_PB0_U1RX GPIO_PIN_CONFIG(1, 0, 1)
#define GPIO_PB1_U1TX GPIO_PIN_CONFIG(1, 1, 1)
#define GPIO_PD6_U2RX GPIO_PIN_CONFIG(3, 6, 1)
#define GPIO_PD7_U2TX GPIO_PIN_CONFIG(3, 7, 1)
#define GPIO_PC6_U3RX GPIO_PIN_CONFIG(2, 6, 1)
#define GPIO_PC7_U3TX GPIO_PIN_CONFIG(2, 7, 1)
#define GPIO_PC4_U4RX GPIO_PIN_CONFIG(2, 4, 1)
#define GPIO_PC5_U4TX GPIO_PIN_CONFIG(2, 5, 1)
#define GPIO_PE4_U5RX GPIO_PIN_CONFIG(4, 4, 1)
#define GPIO_PE5_U5TX GPIO_PIN_CONFIG(4, 5, 1)
#define GPIO_PD4_U6RX GPIO_PIN_CONFIG(3, 4, 1)
#define GPIO_PD5_U6TX GPIO_PIN_CONFIG(3, 5, 1)
#define GPIO_PE0_U7RX GPIO_PIN_CONFIG(4, 0, 1)
#define GPIO_PE1_U7TX GPIO_PIN_CONFIG(4, 1, 1)
