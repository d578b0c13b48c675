/*
 * Puts the board in a known state, counts clock cycles and ends a test with a printed verdict.
 * boardInit has to run first, because the console and the drain delay depend on the clock it sets.
 * finish drains the console before it exits.
 */
#include "test_support.h"

#include "fpu.h"
#include "gpio.h"
#include "hw_memmap.h"
#include "pin_map.h"
#include "sysctl.h"
#include "timer.h"
#include "uartstdio.h"

#include <stdlib.h>

void boardInit(void) {
    FPUEnable();
    FPULazyStackingEnable();
    SysCtlClockSet(SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
    GPIOPinConfigure(GPIO_PA0_U0RX);
    GPIOPinConfigure(GPIO_PA1_U0TX);
    GPIOPinTypeUART(GPIO_PORTA_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    UARTStdioConfig(0, 921600, SysCtlClockGet());
}

void cycleCounterStart(void) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_TIMER1);
    TimerConfigure(TIMER1_BASE, TIMER_CFG_32_BIT_PER);
    TimerLoadSet(TIMER1_BASE, TIMER_A, 0xFFFFFFFFu);
    TimerEnable(TIMER1_BASE, TIMER_A);
}

uint32_t cycleCounterNow(void) { return 0xFFFFFFFFu - TimerValueGet(TIMER1_BASE, TIMER_A); }

void consoleDrain(void) {
    while (UARTTxBytesFree() < UART_STDIO_TX_BUFFER_SIZE) {
    }
    // At 80 MHz this is 13333 loops of three cycles, while 16 queued bytes at 921600 baud need
    // about 174 us.
    SysCtlDelay(SysCtlClockGet() / 3 / 2000); // 0.5 ms: the UART FIFO empties
}

void finish(const char *name, int failCode) {
    if (failCode) UARTprintf("%s: FAIL %d\n", name, failCode);
    else UARTprintf("%s: ok\n", name);
    consoleDrain();
    exit(failCode);
}
