// System control: clock tree, peripheral clock gating and reset, calibrated busy-wait.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// SysCtlClockSet configuration word. The fields mirror RCC/RCC2:
//  bit 31 use RCC2, bit 30 DIV400, bits 28:22 the 7-bit divisor (SYSDIV2:SYSDIV2LSB),
//  bit 11 BYPASS (use the oscillator, not the PLL), bits 10:6 XTAL, bits 5:4 OSCSRC, bit 0 MOSCDIS.
// SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN == 0xC1000540.
#define SYSCTL_SYSDIV_1 0x07800000u   // RCC: SYSDIV 0xF (its reset value), USESYSDIV 0 -> undivided
#define SYSCTL_SYSDIV_2_5 0xC1000000u // RCC2 + DIV400, divisor value 4: 400 MHz / 5 = 80 MHz
#define SYSCTL_SYSDIV_5 0xC2400000u   // RCC2 + DIV400, divisor value 9: 400 MHz / 10 = 40 MHz
#define SYSCTL_USE_PLL 0x00000000u
#define SYSCTL_USE_OSC 0x00000800u
#define SYSCTL_XTAL_16MHZ 0x00000540u
#define SYSCTL_OSC_MAIN 0x00000000u
#define SYSCTL_OSC_INT 0x00000010u
#define SYSCTL_OSC_INT4 0x00000020u
#define SYSCTL_OSC_INT30 0x00000030u

// Peripheral identifiers: (group << 8) | instance. The group selects the run-mode clock gating
// register RCGC<group> at 0x600 + 4 * group, the reset register SRx at 0x500 + 4 * group and the
// ready register PRx at 0xA00 + 4 * group; the instance is the bit.
#define SYSCTL_PERIPH_TIMER0 0x0100u
#define SYSCTL_PERIPH_TIMER1 0x0101u
#define SYSCTL_PERIPH_TIMER2 0x0102u
#define SYSCTL_PERIPH_TIMER3 0x0103u
#define SYSCTL_PERIPH_TIMER4 0x0104u
#define SYSCTL_PERIPH_TIMER5 0x0105u
#define SYSCTL_PERIPH_GPIOA 0x0200u
#define SYSCTL_PERIPH_GPIOB 0x0201u
#define SYSCTL_PERIPH_GPIOC 0x0202u
#define SYSCTL_PERIPH_GPIOD 0x0203u
#define SYSCTL_PERIPH_GPIOE 0x0204u
#define SYSCTL_PERIPH_GPIOF 0x0205u
#define SYSCTL_PERIPH_HIBERNATE 0x0500u
#define SYSCTL_PERIPH_UART0 0x0600u
#define SYSCTL_PERIPH_UART1 0x0601u
#define SYSCTL_PERIPH_UART2 0x0602u
#define SYSCTL_PERIPH_UART3 0x0603u
#define SYSCTL_PERIPH_UART4 0x0604u
#define SYSCTL_PERIPH_UART5 0x0605u
#define SYSCTL_PERIPH_UART6 0x0606u
#define SYSCTL_PERIPH_UART7 0x0607u
#define SYSCTL_PERIPH_USB0 0x0A00u

// False when the clock asked for could not be set up: a crystal that did not power up (the PIOSC
// stands in for it) or a PLL that did not lock (the tree stays bypassed).
bool SysCtlClockSet(uint32_t config);
uint32_t SysCtlClockGet(void);
void SysCtlPeripheralEnable(uint32_t peripheral);
void SysCtlPeripheralDisable(uint32_t peripheral);
void SysCtlPeripheralReset(uint32_t peripheral);
bool SysCtlPeripheralReady(uint32_t peripheral);
// Busy-waits `count` loop iterations of 3 processor cycles each; count 0 returns at once.
void SysCtlDelay(uint32_t count);

#ifdef __cplusplus
}
#endif
