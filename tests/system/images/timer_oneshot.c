// A one-shot Timer 0A interrupt arrives at the programmed count: the handler reads the free-
// running cycle counter started just before the timer.
#include <stdint.h>

#include "hw_ints.h"
#include "hw_memmap.h"
#include "interrupt.h"
#include "sysctl.h"
#include "test_support.h"
#include "timer.h"
#include "uartstdio.h"

#define LOAD 400000u // 5 ms at 80 MHz

volatile uint32_t firedAt, fired;

void timer0aHandler(void) {
    firedAt = cycleCounterNow();
    TimerIntClear(TIMER0_BASE, TIMER_TIMA_TIMEOUT);
    fired++;
}

int main(void) {
    boardInit();
    cycleCounterStart();
    SysCtlPeripheralEnable(SYSCTL_PERIPH_TIMER0);
    TimerConfigure(TIMER0_BASE, TIMER_CFG_32_BIT_OS);
    TimerLoadSet(TIMER0_BASE, TIMER_A, LOAD);
    TimerIntEnable(TIMER0_BASE, TIMER_TIMA_TIMEOUT);
    IntEnable(INT_TIMER0A);
    IntMasterEnable();

    uint32_t start = cycleCounterNow();
    TimerEnable(TIMER0_BASE, TIMER_A);
    while (!fired && cycleCounterNow() - start < 4 * LOAD) {
    }
    SysCtlDelay(LOAD); // three more periods: a one-shot does not fire again
    uint32_t elapsed = firedAt - start;
    UARTprintf("timer-oneshot: fired=%u elapsed=%u load=%u\n", (unsigned)fired, (unsigned)elapsed, LOAD);
    int fail = 0;
    if (fired != 1) fail = 10 + (int)fired;
    // Timeout after LOAD + 1 counts, plus entry (12-29 cycles) and the handler's own call.
    else if (elapsed < LOAD || elapsed > LOAD + 150) fail = 20;
    finish("timer-oneshot", fail);
}
