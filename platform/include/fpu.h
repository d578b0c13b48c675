// Floating-point unit access (CPACR) and context stacking (FPCCR).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void FPUEnable(void);             // CP10/CP11 full access
void FPUDisable(void);
void FPULazyStackingEnable(void); // ASPEN = 1, LSPEN = 1
void FPUStackingEnable(void);     // ASPEN = 1, LSPEN = 0
void FPUStackingDisable(void);    // ASPEN = 0, LSPEN = 0

#ifdef __cplusplus
}
#endif
