// General-purpose timers 0-5, used as one 32-bit timer through their A half.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Configuration: bits 31:24 GPTMCFG, bits 15:0 GPTMTAMR (TAMR 1:0, TACDIR b4).
#define TIMER_CFG_32_BIT_OS 0x00000001u
#define TIMER_CFG_32_BIT_OS_UP 0x00000011u
#define TIMER_CFG_32_BIT_PER 0x00000002u
#define TIMER_CFG_32_BIT_PER_UP 0x00000012u

#define TIMER_A 0x000000FFu
#define TIMER_B 0x0000FF00u
#define TIMER_BOTH 0x0000FFFFu

// Interrupt bits: GPTMIMR/RIS/MIS/ICR.
#define TIMER_TIMA_TIMEOUT 0x00000001u
#define TIMER_TIMB_TIMEOUT 0x00000100u

// Counter register offset, written directly by the firmware to restart a count.
#define TIMER_O_TAV 0x050u
#define TIMER_O_TAR 0x048u

void TimerConfigure(uint32_t base, uint32_t config);
void TimerControlStall(uint32_t base, uint32_t timer, bool stall);
void TimerEnable(uint32_t base, uint32_t timer);
void TimerDisable(uint32_t base, uint32_t timer);
void TimerLoadSet(uint32_t base, uint32_t timer, uint32_t value);
uint32_t TimerLoadGet(uint32_t base, uint32_t timer);
uint32_t TimerValueGet(uint32_t base, uint32_t timer);
void TimerIntEnable(uint32_t base, uint32_t flags);
void TimerIntDisable(uint32_t base, uint32_t flags);
uint32_t TimerIntStatus(uint32_t base, bool masked);
void TimerIntClear(uint32_t base, uint32_t flags);
// Run-time handler registration: the vector table lives in flash, so registration records the
// handler in a RAM table that the timer's vector dispatches through (see timer.cpp).
void TimerIntRegister(uint32_t base, uint32_t timer, void (*handler)(void));
void TimerIntUnregister(uint32_t base, uint32_t timer);

#ifdef __cplusplus
}
#endif
