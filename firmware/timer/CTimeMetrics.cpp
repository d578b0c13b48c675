// Time metrics over an interval timer on timer 3 and the RTC time stamps.
#include "timer/CTimeMetrics.h"

#include <new>

#include "utils/timestamp.h"
#include "utils/utilities.h"

CTimeMetrics::CTimeMetrics() {
    accumulatedTime = 0.0f;
    lastMin = 0;
    // No exceptions on the target: a failed allocation must give null, not a throw.
    iTimer = new (std::nothrow) CIntervalTimer(3);
}

CTimeMetrics::~CTimeMetrics() { delete iTimer; }

void CTimeMetrics::setBaseTime() { baseTime = getTimeStamp(); }

void CTimeMetrics::start() {
    if (iTimer == nullptr) {
        return;
    }
    iTimer->start();
}

void CTimeMetrics::stop(bool show) {
    if (iTimer == nullptr) {
        return;
    }
    float b = iTimer->stop();
    float curTime = getTimeStamp();
    int min = (int)curTime;
    if ((float)(min - lastMin) >= 1.0f) {
        printTimeStamp(1);
        if (show) {
            floatToStringL(" %", accumulatedTime, 1);
        }
        accumulatedTime = 0.0f;
        lastMin = min;
    } else {
        floatToString(b, 1);
    }
    // The interval that ends at a report is the first one of the next sum.
    accumulatedTime += b;
}
