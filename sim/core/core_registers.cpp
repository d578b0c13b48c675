/*
 * Follows two fixed offsets from the engine handle to a candidate register array, then tests it by
 * writing through Unicorn's API and reading the raw words back.
 */
#include "core_registers.h"

#include <cstring>
#include <unicorn/unicorn.h>

#include "unicorn_build.h"

namespace core {

namespace {

// Debian 12's libunicorn2 2.0.1.post1-1+b1 (amd64): offsetof(uc_struct, cpu), and the CPU state
// (ARMCPU's env, whose first member is regs[16]) within the ARMCPU that field points to.
constexpr size_t kUcCpuField = 0x180;
constexpr size_t kCpuEnv = 0x96f0;

// An entry's position is also its index in the CPU state's regs[], so the order must stay.
const int kRegs[15] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                       UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                       UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};

} // namespace

const volatile uint32_t *locateCoreRegisters(uc_struct *uc) {
    // Must come before the raw reads below: the offsets hold for one build only.
    if (!uc || !unicornBuildMismatch().empty()) return nullptr;
    char *cpu = nullptr;
    std::memcpy(&cpu, reinterpret_cast<char *>(uc) + kUcCpuField, sizeof cpu);
    if (!cpu) return nullptr;
    auto *regs = reinterpret_cast<const volatile uint32_t *>(cpu + kCpuEnv);
    uint32_t saved[15];
    for (int i = 0; i < 15; ++i) uc_reg_read(uc, kRegs[i], &saved[i]);
    bool found = true;
    // Each register gets a distinct value (R1 first gets 0x5FC1DF01), so shifted or swapped words
    // fail.
    for (uint32_t pattern : {0x5EC0DE00u, 0xA13F2100u}) {
        for (int i = 0; i < 15; ++i) {
            uint32_t v = pattern + uint32_t(i) * 0x01010101u;
            uc_reg_write(uc, kRegs[i], &v);
        }
        // A mismatch only clears the flag, so the restore below still runs.
        for (int i = 0; i < 15; ++i)
            if (regs[i] != pattern + uint32_t(i) * 0x01010101u) found = false;
    }
    for (int i = 0; i < 15; ++i) uc_reg_write(uc, kRegs[i], &saved[i]);
    return found ? regs : nullptr;
}

} // namespace core
