// General-purpose timers, used as one 32-bit timer through the A half. The firmware relies on: a
// 32-bit one-shot up-count from 0 to the load value at the system clock, frozen while a debugger
// halts the core (TASTALL), the time-out interrupt cause TATO, and run-time handler binding.
//
// Bring-up (datasheet 11.4.1): 1. TAEN off, 2. CFG (0 = 32-bit), 3. TAMR (mode, direction),
// 4. TAILR, 5. IMR, 6. TAEN on. A one-shot up-count starts at 0, raises TATORIS on reaching TAILR
// and clears TAEN itself.
#include "timer.h"

#include "hw_access.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "hw_poll.h"
#include "hw_timer.h"
#include "interrupt.h"

using platform::regClear;
using platform::regSet;

namespace {

static_assert(TIMER_TIMA_TIMEOUT == TIMER_IMR_TATOIM && TIMER_TIMB_TIMEOUT == TIMER_IMR_TBTOIM,
              "timer.h interrupt bits are the IMR bit layout");
static_assert((TIMER_CFG_32_BIT_OS_UP & 0xFFFFu) == (TIMER_TAMR_TAMR_1_SHOT | TIMER_TAMR_TACDIR),
              "timer.h configuration low half is the TAMR bit layout");

// The TIMER_A / TIMER_B masks select the A bits (7:0) and B bits (15:8) of CTL, which is laid out
// that way: TAEN b0 / TBEN b8, TASTALL b1 / TBSTALL b9.
constexpr uint32_t kEnable = TIMER_CTL_TAEN | TIMER_CTL_TBEN;
constexpr uint32_t kStall = TIMER_CTL_TASTALL | TIMER_CTL_TBSTALL;

// Vector numbers of the A interrupts of timers 0-5; B is A + 1.
constexpr uint8_t kTimerAInt[] = {INT_TIMER0A, INT_TIMER1A, INT_TIMER2A,
                                  INT_TIMER3A, INT_TIMER4A, INT_TIMER5A};
static_assert(INT_TIMER4B == INT_TIMER4A + 1 && INT_TIMER5B == INT_TIMER5A + 1, "B = A + 1");

// 0 for a base that is not a timer.
uint32_t timerInterrupt(uint32_t base, uint32_t timer) {
    const uint32_t index = (base - TIMER0_BASE) / 0x1000u;
    if (base < TIMER0_BASE || (base & 0xFFFu) || index >= sizeof(kTimerAInt)) return 0;
    return kTimerAInt[index] + ((timer & TIMER_B) && !(timer & TIMER_A) ? 1u : 0u);
}

} // namespace

// config: bits 31:24 CFG, bits 15:0 TAMR. The timer is left disabled.
void TimerConfigure(uint32_t base, uint32_t config) {
    regClear(base + TIMER_O_CTL, kEnable);
    hwWrite32(base + TIMER_O_CFG, config >> 24);
    hwWrite32(base + TIMER_O_TAMR, config & 0xFFFFu);
}

void TimerControlStall(uint32_t base, uint32_t timer, bool stall) {
    if (stall)
        regSet(base + TIMER_O_CTL, timer & kStall);
    else
        regClear(base + TIMER_O_CTL, timer & kStall);
}

void TimerEnable(uint32_t base, uint32_t timer) { regSet(base + TIMER_O_CTL, timer & kEnable); }
void TimerDisable(uint32_t base, uint32_t timer) { regClear(base + TIMER_O_CTL, timer & kEnable); }

void TimerLoadSet(uint32_t base, uint32_t timer, uint32_t value) {
    if (timer & TIMER_A) hwWrite32(base + TIMER_O_TAILR, value);
    if (timer & TIMER_B) hwWrite32(base + TIMER_O_TBILR, value);
}

uint32_t TimerLoadGet(uint32_t base, uint32_t timer) {
    return hwRead32(base + (timer == TIMER_B ? TIMER_O_TBILR : TIMER_O_TAILR));
}

uint32_t TimerValueGet(uint32_t base, uint32_t timer) {
    return hwRead32(base + (timer == TIMER_B ? TIMER_O_TBR : TIMER_O_TAR));
}

void TimerIntEnable(uint32_t base, uint32_t flags) { regSet(base + TIMER_O_IMR, flags); }
void TimerIntDisable(uint32_t base, uint32_t flags) { regClear(base + TIMER_O_IMR, flags); }

uint32_t TimerIntStatus(uint32_t base, bool masked) {
    return hwRead32(base + (masked ? TIMER_O_MIS : TIMER_O_RIS));
}

void TimerIntClear(uint32_t base, uint32_t flags) { hwWrite32(base + TIMER_O_ICR, flags); }

// Binds `handler` to the timer's A interrupt (B for TIMER_B alone) and switches that NVIC line on;
// the timer's own interrupt mask (TimerIntEnable) still decides whether it ever fires.
void TimerIntRegister(uint32_t base, uint32_t timer, void (*handler)(void)) {
    const uint32_t n = timerInterrupt(base, timer);
    if (!n) return;
    IntRegister(n, handler);
    IntEnable(n);
}

void TimerIntUnregister(uint32_t base, uint32_t timer) {
    const uint32_t n = timerInterrupt(base, timer);
    if (!n) return;
    IntDisable(n);
    IntUnregister(n);
}
