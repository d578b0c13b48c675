// Floating-point unit. The firmware relies on: FPUEnable granting full access to CP10/CP11 before
// the first FP instruction, and FPULazyStackingEnable making exception entry reserve (and save on
// first use) the FP registers, so interrupt handlers may use floating point.
#include "fpu.h"

#include "hw_access.h"
#include "hw_memmap.h"
#include "hw_nvic.h"
#include "hw_poll.h"

using platform::regClear;
using platform::regSet;

namespace {

constexpr uint32_t kCpFullAccess = SCB_CPACR_CP10 | SCB_CPACR_CP11;

// A CPACR change takes effect for instructions fetched after a DSB/ISB pair (ARMv7-M B3.2.20).
inline void syncBarrier() {
#if !defined(VOREL_HOST)
    __asm volatile("dsb\n\tisb" ::: "memory");
#endif
}

inline void fpccrSet(uint32_t bits) {
    hwWrite32(FPU_FPCCR, (hwRead32(FPU_FPCCR) & ~(FPU_FPCCR_ASPEN | FPU_FPCCR_LSPEN)) | bits);
}

} // namespace

void FPUEnable(void) {
    regSet(SCB_CPACR, kCpFullAccess);
    syncBarrier();
}

void FPUDisable(void) {
    regClear(SCB_CPACR, kCpFullAccess);
    syncBarrier();
}

void FPULazyStackingEnable(void) { fpccrSet(FPU_FPCCR_ASPEN | FPU_FPCCR_LSPEN); }
void FPUStackingEnable(void) { fpccrSet(FPU_FPCCR_ASPEN); }
void FPUStackingDisable(void) { fpccrSet(0); }
