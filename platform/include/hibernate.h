// Hibernation module real-time clock: seconds counter and 15-bit sub-seconds at 32.768 kHz.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HIBERNATE_CLOCK_SEL_RAW 0x04u
#define HIBERNATE_CLOCK_SEL_DIV128 0x00u

// Every write to a hibernation register waits for HIBCTL.WRC first (a write made while a previous
// one is still completing is ignored by the hardware); the calls that write return false when
// WRC did not come back in time, and then write nothing more.
//
// Sets CLK32EN and waits up to 3 s (polled at `clockHz`, the system clock) for the crystal to
// start; false if it has not: HibernateClockRunning() tells later when it has.
bool HibernateEnableExpClk(uint32_t clockHz);
// CLK32EN is set / and the module takes writes (the oscillator runs, no write in progress).
bool HibernateClockEnabled(void);
bool HibernateClockRunning(void);
bool HibernateClockSelect(uint32_t clockInput);
bool HibernateRTCEnable(void);
bool HibernateRTCDisable(void);
bool HibernateRTCSet(uint32_t seconds);
uint32_t HibernateRTCGet(void);
uint32_t HibernateRTCSSGet(void); // 0..32767

#ifdef __cplusplus
}
#endif
