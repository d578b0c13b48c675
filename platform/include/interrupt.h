// NVIC enables and the processor's global interrupt mask (PRIMASK).
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// `interruptNum` is a vector number (hw_ints.h): 16 and up are device interrupts.
void IntEnable(uint32_t interruptNum);
void IntDisable(uint32_t interruptNum);
bool IntIsEnabled(uint32_t interruptNum);
// Run-time handler binding. The first call copies the vector table in use (VTOR, the flash table
// at reset) to a RAM table aligned to 1024 bytes and points VTOR at it; later calls change that
// table. IntUnregister puts back the entry the original table had.
void IntRegister(uint32_t interruptNum, void (*handler)(void));
void IntUnregister(uint32_t interruptNum);
// Return true if interrupts were masked before the call.
bool IntMasterEnable(void);
bool IntMasterDisable(void);

#ifdef __cplusplus
}
#endif
