// One-shot time-out over GPTM timer A, 32-bit, counting up from 0 to the load value. At the match
// the time-out interrupt (TATORIS) is raised and, being one-shot, the timer stops there.
#include "timer/CTimeout.h"

#include "hw_access.h"
#include "interrupt.h"
#include "sysctl.h"
#include "timer.h"
#include "timer/CIntervalTimer.h"
#include "uartstdio.h"

namespace {

uint32_t timerBase = 0;
uint32_t timerInt = 0;
uint32_t timerPeriph = 0;
void (*volatile timerCallback)(void) = nullptr;
// Set by the first construction that configures a timer; every later construction is refused, so
// the one handler always serves the one configured timer.
bool isInstantiated = false;

void timerIntHandler(void) {
    uint32_t status = TimerIntStatus(timerBase, true);
    TimerIntClear(timerBase, status);
    void (*cb)(void) = timerCallback;
    if (cb != nullptr) {
        cb();
    }
}

// Seconds -> counts at the current clock, single precision, truncated; saturating at the 32-bit
// range, and 0 for a negative or NaN time.
uint32_t timeoutCounts(float timeoutSec) {
    float counts = timeoutSec * (float)SysCtlClockGet();
    if (!(counts > 0.0f)) {
        return 0;
    }
    if (counts >= 4294967296.0f) {
        return 0xFFFFFFFFu;
    }
    return (uint32_t)counts;
}

} // namespace

CTimeout::CTimeout() {}

CTimeout::CTimeout(int timerNum, bool installISR) {
    // The module has one timer and one handler: once a construction has configured them, every
    // later one is refused and changes nothing (neither the timer nor the callback), whether or
    // not it would install the handler - a second timer would be armed with no handler bound.
    if (isInstantiated) {
        UARTprintf("CTimeout::CTimeout(): Error - Only one Timeout Timer Instance Allowed, aborting...\n");
        return;
    }
    TimerSelection sel;
    if (!lookupTimer(timerNum, &sel)) {
        return;
    }
    timerCallback = nullptr;
    timerBase = sel.base;
    timerInt = sel.interrupt;
    timerPeriph = sel.peripheral;
    isInstantiated = true;

    SysCtlPeripheralEnable(timerPeriph);
    SysCtlPeripheralReset(timerPeriph);
    TimerConfigure(timerBase, TIMER_CFG_32_BIT_OS_UP);
    TimerControlStall(timerBase, TIMER_A, true);
    if (installISR) {
        TimerIntRegister(timerBase, TIMER_A, timerIntHandler);
    }
}

CTimeout::~CTimeout() {}

void CTimeout::setTime(float timeoutSec) {
    if (timerBase == 0) {
        return;
    }
    disable();
    TimerLoadSet(timerBase, TIMER_A, timeoutCounts(timeoutSec));
    hwWrite32(timerBase + TIMER_O_TAV, 0);
    enable();
}

void CTimeout::disable() {
    if (timerBase == 0) {
        return;
    }
    IntDisable(timerInt);
    TimerIntDisable(timerBase, TIMER_TIMA_TIMEOUT);
    TimerDisable(timerBase, TIMER_A);
}

void CTimeout::registerCallback(void (*func)(void)) { timerCallback = func; }

void CTimeout::clear() {
    TimerLoadSet(timerBase, TIMER_A, 0xFFFFFFFFu);
    hwWrite32(timerBase + TIMER_O_TAV, 0);
}

void CTimeout::enable() {
    TimerEnable(timerBase, TIMER_A);
    IntEnable(timerInt);
    TimerIntEnable(timerBase, TIMER_TIMA_TIMEOUT);
}

#if defined(VOREL_HOST)
void timeoutResetForTest(void) {
    timerBase = 0;
    timerInt = 0;
    timerPeriph = 0;
    timerCallback = nullptr;
    isInstantiated = false;
}
#endif
