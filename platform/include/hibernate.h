// Hibernation module real-time clock: seconds counter and 15-bit sub-seconds at 32.768 kHz.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HIBERNATE_CLOCK_SEL_RAW 0x04u
#define HIBERNATE_CLOCK_SEL_DIV128 0x00u

// Every write to a hibernation register waits for HIBCTL.WRC first (a write made while a previous
// one is still completing is ignored by the hardware).
void HibernateEnableExpClk(uint32_t clockHz);
void HibernateClockSelect(uint32_t clockInput);
void HibernateRTCEnable(void);
void HibernateRTCDisable(void);
void HibernateRTCSet(uint32_t seconds);
uint32_t HibernateRTCGet(void);
uint32_t HibernateRTCSSGet(void); // 0..32767

#ifdef __cplusplus
}
#endif
