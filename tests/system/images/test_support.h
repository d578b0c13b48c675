// Shared set-up of the system-test images: FPU, 80 MHz clock, console on UART0, and Timer 1 as a
// free-running cycle counter (it counts system-clock cycles down from 0xFFFFFFFF).
#pragma once
#include <stdint.h>

void boardInit(void);
void cycleCounterStart(void);
uint32_t cycleCounterNow(void); // cycles since cycleCounterStart()
// Wait until the console has sent everything queued (before exit, which stops the board).
void consoleDrain(void);
// Report and stop: prints "<name>: ok" or "<name>: FAIL <code>" and exits with 0 or the code.
__attribute__((noreturn)) void finish(const char *name, int failCode);
