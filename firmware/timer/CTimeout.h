// One-shot time-out on a general-purpose timer: setTime() arms it, and when the count expires the
// timer's interrupt calls the registered callback once. The state is module-wide, so one time-out
// exists at a time: the first construction that selects a timer takes it, and every later
// construction is refused with a console message and changes nothing.
#pragma once
#include <stdint.h>

class CTimeout {
public:
    // Sets nothing up.
    CTimeout();
    // Selects timer `timerNum` (0..5) and configures it one-shot, counting up. With `installISR`
    // the module's handler becomes the timer A interrupt handler (run-time registration). An
    // unsupported number configures nothing and leaves the module free.
    CTimeout(int timerNum, bool installISR);
    virtual ~CTimeout();

    // Arms the time-out `timeoutSec` seconds from now; re-arms from any state. Beyond the 32-bit
    // count (about 53.7 s at 80 MHz) the load saturates at the largest count.
    void setTime(float timeoutSec);
    // Disarms it: no callback until the next setTime.
    void disable();
    void registerCallback(void (*func)(void));

private:
    void clear();
    void enable();
};

#if defined(VOREL_HOST)
// Host builds only: the module's timer selection, callback and single-instance guard back to
// their start-up values, so each test starts from a fresh module.
void timeoutResetForTest(void);
#endif
