// R0-R14 read in place from the engine's CPU state must be what uc_reg_read() returns, after the
// engine has run code that moves registers and SP, and after registers written from outside.
#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include "core_registers.h"
#include "unicorn_build.h"

namespace {

const int kRegs[15] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                       UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                       UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};

void expectSameAsApi(uc_engine *uc, const volatile uint32_t *regs) {
    for (int i = 0; i < 15; ++i) {
        uint32_t v = 0;
        uc_reg_read(uc, kRegs[i], &v);
        EXPECT_EQ(regs[i], v) << "r" << i;
    }
}

TEST(CoreRegisters, InPlaceReadsFollowTheEngine) {
    if (!core::unicornBuildMismatch().empty()) GTEST_SKIP() << core::unicornBuildMismatch();
    EXPECT_EQ(core::locateCoreRegisters(nullptr), nullptr);
    uc_engine *uc = nullptr;
    ASSERT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc), UC_ERR_OK);
    ASSERT_EQ(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(uc, 0, 0x1000, UC_PROT_ALL), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(uc, 0x20000000, 0x1000, UC_PROT_ALL), UC_ERR_OK);
    // movs r0,#7; movs r4,#9; push {r4,lr}; mov r8,r0; sub sp,#16; mov r12,sp
    const uint16_t code[] = {0x2007, 0x2409, 0xb510, 0x4680, 0xb084, 0x46ec};
    ASSERT_EQ(uc_mem_write(uc, 0, code, sizeof code), UC_ERR_OK);
    uint32_t sp = 0x20000800, lr = 0x1235;
    uc_reg_write(uc, UC_ARM_REG_SP, &sp);
    uc_reg_write(uc, UC_ARM_REG_LR, &lr);

    const volatile uint32_t *regs = core::locateCoreRegisters(uc);
    ASSERT_NE(regs, nullptr);
    EXPECT_EQ(regs[13], 0x20000800u) << "locating restores the registers";
    EXPECT_EQ(regs[14], 0x1235u);
    ASSERT_EQ(uc_emu_start(uc, 1, sizeof code, 0, 0), UC_ERR_OK);
    EXPECT_EQ(regs[8], 7u);
    EXPECT_EQ(regs[13], 0x20000800u - 8 - 16);
    EXPECT_EQ(regs[12], regs[13]);
    expectSameAsApi(uc, regs);
    uint32_t r5 = 0xFEEDF00D;
    uc_reg_write(uc, UC_ARM_REG_R5, &r5);
    expectSameAsApi(uc, regs);
    uc_close(uc);
}

} // namespace
