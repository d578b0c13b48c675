// One interval on a general-purpose timer: counts system-clock cycles upward from 0 between
// start() and stop() and returns the interval in seconds. Timers 0-5, 32-bit through the A half.
#pragma once
#include <stdint.h>

class CIntervalTimer {
public:
    // Sets nothing up; start/stop on such an object touch no hardware.
    CIntervalTimer();
    // Selects timer `timerNum` (0..5) and configures it one-shot, counting up, stalled while a
    // debugger halts the core. Any other number leaves the object unconfigured.
    explicit CIntervalTimer(int timerNum);
    virtual ~CIntervalTimer();

    // Restarts the count at 0 and runs the timer.
    void start();
    // Seconds counted since start(); stops the timer. At 80 MHz one count is 12.5 ns and the
    // 32-bit count lasts about 53.7 s.
    float stop();

private:
    void clear();
    // Declared for the interface; nothing calls them.
    void disable();
    void enable();

    uint32_t timerBase = 0;   // 0 while unconfigured
    uint32_t timerInt = 0;    // timer A interrupt number (kept, not used)
    uint32_t timerPeriph = 0;
};

// Timer number -> base, timer A interrupt and peripheral. Shared with CTimeout.
struct TimerSelection {
    uint32_t base;
    uint32_t interrupt;
    uint32_t peripheral;
};
// False (and `out` untouched) for a number outside 0..5.
bool lookupTimer(int timerNum, TimerSelection *out);
