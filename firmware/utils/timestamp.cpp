#include "utils/timestamp.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "hibernate.h"
#include "sysctl.h"
#include "uartstdio.h"

bool isInitialized = false;

#if defined(VOREL_HOST)
void *(*timeStampAlloc)(size_t size) = malloc;
#define TIME_STAMP_ALLOC timeStampAlloc
#else
#define TIME_STAMP_ALLOC malloc
#endif

namespace {

// Seconds per sub-second count: the float nearest 3.0518e-05, a little above 1/32768, so the
// largest sub-second part is 0.99998 s.
constexpr float kSecondsPerSubSecond = 3.0518e-05f;

// The oscillator did not start within initRTC's wait: said once on the console, and said again
// when it does start.
bool startedLate = false;

// RTCEN, then the load of 0 s (which also clears the sub-seconds); needs a running oscillator.
void startCounting() {
    // The RTC counts the 32.768 kHz oscillator taken raw (not divided by 128).
    if (HibernateClockSelect(HIBERNATE_CLOCK_SEL_RAW) && HibernateRTCEnable() && HibernateRTCSet(0)) {
        isInitialized = true;
    }
}

} // namespace

void initRTC() {
    isInitialized = false;
    startedLate = false;
    // The module's register interface runs from the system clock; its wait for the crystal is
    // paced by it.
    if (!HibernateEnableExpClk(SysCtlClockGet())) {
        startedLate = true;
        UARTprintf("initRTC(): Error - 32.768 kHz oscillator not running after 3 s, time stamps stay 0 until it starts\n");
        return;
    }
    startCounting();
}

float getTimeStamp() {
    if (!isInitialized) {
        if (!HibernateClockEnabled()) {
            initRTC();
        } else if (HibernateClockRunning()) {
            // A crystal slower than initRTC's wait (or a clock left running by an earlier start):
            // the count starts now, at 0 s.
            startCounting();
            if (isInitialized && startedLate) {
                startedLate = false;
                UARTprintf("initRTC(): 32.768 kHz oscillator running, time stamps count from now\n");
            }
        }
        if (!isInitialized) return 0.0f;
    }
    // Sub-seconds first, then the seconds. Should the seconds counter step between the two
    // reads, the pair would be the new second with the old, nearly full sub-second count: read
    // again until the seconds are the same on both sides of the sub-second read.
    uint32_t seconds = HibernateRTCGet();
    uint32_t subSeconds;
    for (;;) {
        subSeconds = HibernateRTCSSGet();
        uint32_t again = HibernateRTCGet();
        if (again == seconds) break;
        seconds = again;
    }
    return static_cast<float>(seconds) + kSecondsPerSubSecond * static_cast<float>(subSeconds);
}

void formatTimeStamp(char *text, size_t size, float seconds) {
    snprintf(text, size, "%0.12lf", static_cast<double>(seconds));
}

unsigned char *getTimeStampString() {
    char *text = static_cast<char *>(TIME_STAMP_ALLOC(kTimeStampTextSize));
    if (text == nullptr) return nullptr;
    formatTimeStamp(text, kTimeStampTextSize, getTimeStamp());
    return reinterpret_cast<unsigned char *>(text);
}

void printTimeStamp(int doCR) {
    char text[kTimeStampTextSize];
    formatTimeStamp(text, sizeof text, getTimeStamp());
    UARTprintf(doCR ? "%s\n" : "%s", text);
}
