// NVIC enables and the processor's global interrupt mask (PRIMASK).
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "hw_access.h"
#include "hw_memmap.h"

#ifdef __cplusplus
extern "C" {
#endif

// `interruptNum` is a vector number (hw_ints.h): 16 and up are device interrupts.
void IntEnable(uint32_t interruptNum);
void IntDisable(uint32_t interruptNum);
bool IntIsEnabled(uint32_t interruptNum);
// The same for a device interrupt (vector 16 and up, unchecked), inline: one NVIC register access
// each, for code that masks its own interrupt around every packet.
static inline void IntDeviceEnable(uint32_t interruptNum) {
    hwWrite32(NVIC_EN0 + 4u * ((interruptNum - 16u) / 32u), 1u << ((interruptNum - 16u) % 32u));
}
static inline void IntDeviceDisable(uint32_t interruptNum) {
    hwWrite32(NVIC_DIS0 + 4u * ((interruptNum - 16u) / 32u), 1u << ((interruptNum - 16u) % 32u));
}
static inline bool IntDeviceIsEnabled(uint32_t interruptNum) {
    return (hwRead32(NVIC_EN0 + 4u * ((interruptNum - 16u) / 32u)) &
            (1u << ((interruptNum - 16u) % 32u))) != 0;
}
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
