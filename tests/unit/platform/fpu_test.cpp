// FPU access and context stacking bits.
#include "platform_fixture.h"

#include "fpu.h"
#include "hw_memmap.h"
#include "hw_nvic.h"

namespace {

using Fpu = PlatformTest;

// Each coprocessor has a two-bit access field and 11 means full access, so both fields together
// fill bits 20 to 23.
TEST_F(Fpu, EnableGrantsFullAccessToCp10AndCp11) {
    FPUEnable();
    EXPECT_EQ(reg(SCB_CPACR) & (SCB_CPACR_CP10 | SCB_CPACR_CP11), 0x00F00000u);
    FPUDisable();
    EXPECT_EQ(reg(SCB_CPACR) & (SCB_CPACR_CP10 | SCB_CPACR_CP11), 0u);
}

// The order matters: plain stacking comes after lazy stacking, so it has to clear LSPEN while
// keeping ASPEN.
TEST_F(Fpu, StackingModes) {
    const uint32_t both = FPU_FPCCR_ASPEN | FPU_FPCCR_LSPEN;
    FPUStackingDisable();
    EXPECT_EQ(reg(FPU_FPCCR) & both, 0u);
    FPULazyStackingEnable();
    EXPECT_EQ(reg(FPU_FPCCR) & both, both);
    FPUStackingEnable();
    EXPECT_EQ(reg(FPU_FPCCR) & both, FPU_FPCCR_ASPEN);
}

} // namespace
