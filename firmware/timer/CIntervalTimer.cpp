// Interval timer over GPTM timer A in 32-bit one-shot up-count mode.
//
// Bring-up: clock the timer (SysCtlPeripheralEnable), reset it to a known state
// (SysCtlPeripheralReset), select 32-bit one-shot counting up from 0 (TIMER_CFG_32_BIT_OS_UP),
// and stall it while the debugger halts the core. A measurement loads the full count
// (0xFFFFFFFF), zeroes the counter register TAV directly so the up-count restarts at 0, runs the
// timer and reads the counter back: seconds = count / system clock in Hz.
#include "timer/CIntervalTimer.h"

#include "hw_access.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "sysctl.h"
#include "timer.h"

namespace {

const TimerSelection kTimers[] = {
    {TIMER0_BASE, INT_TIMER0A, SYSCTL_PERIPH_TIMER0},
    {TIMER1_BASE, INT_TIMER1A, SYSCTL_PERIPH_TIMER1},
    {TIMER2_BASE, INT_TIMER2A, SYSCTL_PERIPH_TIMER2},
    {TIMER3_BASE, INT_TIMER3A, SYSCTL_PERIPH_TIMER3},
    {TIMER4_BASE, INT_TIMER4A, SYSCTL_PERIPH_TIMER4},
    {TIMER5_BASE, INT_TIMER5A, SYSCTL_PERIPH_TIMER5},
};
constexpr int kTimerCount = sizeof(kTimers) / sizeof(kTimers[0]);
static_assert(kTimerCount == 6, "general-purpose timers 0 to 5");

} // namespace

bool lookupTimer(int timerNum, TimerSelection *out) {
    if (timerNum < 0 || timerNum >= kTimerCount) {
        return false;
    }
    *out = kTimers[timerNum];
    return true;
}

CIntervalTimer::CIntervalTimer() {}

CIntervalTimer::CIntervalTimer(int timerNum) {
    TimerSelection sel;
    if (!lookupTimer(timerNum, &sel)) {
        return;
    }
    timerBase = sel.base;
    timerInt = sel.interrupt;
    timerPeriph = sel.peripheral;

    SysCtlPeripheralEnable(timerPeriph);
    SysCtlPeripheralReset(timerPeriph);
    TimerConfigure(timerBase, TIMER_CFG_32_BIT_OS_UP);
    TimerControlStall(timerBase, TIMER_A, true);
}

CIntervalTimer::~CIntervalTimer() {}

void CIntervalTimer::clear() {
    TimerLoadSet(timerBase, TIMER_A, 0xFFFFFFFFu);
    // The driver has no call for the counter itself; an up-counting one-shot timer restarts from
    // whatever TAV holds, so it is zeroed directly.
    hwWrite32(timerBase + TIMER_O_TAV, 0);
}

void CIntervalTimer::start() {
    if (timerBase == 0) {
        return;
    }
    clear();
    TimerEnable(timerBase, TIMER_A);
}

float CIntervalTimer::stop() {
    if (timerBase == 0) {
        return 0.0f;
    }
    uint32_t count = TimerValueGet(timerBase, TIMER_A);
    TimerDisable(timerBase, TIMER_A);
    return (float)count / (float)SysCtlClockGet();
}
