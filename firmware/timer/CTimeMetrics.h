// Time metrics of a repeated piece of work: every stop() prints the interval, and the first stop()
// in a new whole second of the time stamp prints the time stamp and, on request, the sum of the
// intervals since the previous report (with a one-second report period, the busy fraction).
#pragma once
#include <stdint.h>

#include "timer/CIntervalTimer.h"

class CTimeMetrics {
public:
    // Creates its interval timer on timer 3. Where the heap cannot hold it (the navigation image
    // has 8 bytes of heap) iTimer stays null and start/stop do nothing.
    CTimeMetrics();
    virtual ~CTimeMetrics(); // frees the interval timer
    // One owner of the interval timer.
    CTimeMetrics(const CTimeMetrics &) = delete;
    CTimeMetrics &operator=(const CTimeMetrics &) = delete;

    void setBaseTime();
    void start();
    void stop(bool show);

    // Declared for the interface; nothing calls them.
    float getTime(int i);
    float getAvg(int i);

protected:
    float baseTime = 0.0f;        // s, set by setBaseTime, read by nothing
    float accumulatedTime = 0.0f; // s, intervals since the last report
    int lastMin = 0;              // whole second of the last report
    CIntervalTimer *iTimer = nullptr;
    float avg[20] = {};
    float time[20] = {};
    int cnt[20] = {};
};
