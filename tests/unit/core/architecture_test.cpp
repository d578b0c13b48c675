// The emulated core is the Cortex-M4's ARMv7-M, not a later architecture: an image built for a
// v8-M core by mistake (load-acquire, TT) must fault here as it would on the board, and the
// v7-M instructions next to them must run. Unicorn 2.0.1 builds a Cortex-M33 for any model when
// asked for an M-class engine; on that core LDA ran.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "cpu.h"
#include "fake_board.h"

namespace {

// Vector table (SP, reset at 0x101), the instruction under test at 0x100, then "b .".
core::ElfImage oneInstruction(uint32_t insn) {
    std::vector<uint8_t> flash(0x200, 0);
    const uint32_t sp = 0x20001000, reset = 0x101;
    std::memcpy(&flash[0], &sp, 4);
    std::memcpy(&flash[4], &reset, 4);
    const uint16_t halves[3] = {uint16_t(insn >> 16), uint16_t(insn), 0xe7fe};
    std::memcpy(&flash[0x100], halves, sizeof halves);
    return flashImage(std::move(flash));
}

struct Case {
    const char *what;
    uint32_t insn; // first halfword in the upper 16 bits
    bool v7m;
};

const Case kCases[] = {
    {"lda r0, [r1] (v8-M)", 0xe8d10faf, false},
    {"stl r0, [r1] (v8-M)", 0xe8c10faf, false},
    {"ldaex r0, [r1] (v8-M)", 0xe8d10fef, false},
    {"tt r0, r1 (v8-M)", 0xe841f000, false},
    {"udiv r0, r1, r2 (v7-M)", 0xfbb1f0f2, true},
    {"ldrex r0, [r1] (v7-M)", 0xe8510f00, true},
};

TEST(Architecture, V8mInstructionsAreUndefinedOnTheCortexM4) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        FakeBoard board;
        core::ElfImage img = oneInstruction(c.insn);
        core::CpuOptions opt;
        opt.maxCycles = 200;
        core::Cpu cpu(board, img, opt);
        cpu.setReg(1, 0x20000800);
        cpu.setReg(2, 3);
        core::StopReason why = cpu.run();
        if (c.v7m) {
            EXPECT_EQ(why, core::StopReason::kCycleLimit);
            EXPECT_FALSE(cpu.fault()) << cpu.fault()->kind;
        } else {
            EXPECT_EQ(why, core::StopReason::kFault);
            ASSERT_TRUE(cpu.fault());
            EXPECT_EQ(cpu.fault()->kind, "undefined-instruction");
            EXPECT_EQ(cpu.fault()->pc, 0x100u);
        }
    }
}

// FPU access (CPACR.CP10, ARMv7-M B3.2.20): an FPU instruction the CPACR does not grant is a
// NOCP fault at that instruction, on the part as here; granting it through CPACR (as the reset
// path does) lets the same instruction run. At 0x100: each entry point's code, then "b .".
//   0x100: movs r0,#1; vmov s0,r0
//   0x108: movs r1,#1; msr CONTROL,r1 (unprivileged); isb; vmov s0,r0
//   0x118: str 0x00F00000 to CPACR; dsb; isb; vmov s0,r1
const uint8_t kFpAccess[] = {0x01, 0x20, 0x00, 0xee, 0x10, 0x0a, 0xfe, 0xe7, 0x01, 0x21, 0x81, 0xf3, 0x14,
                             0x88, 0xbf, 0xf3, 0x6f, 0x8f, 0x00, 0xee, 0x10, 0x0a, 0xfe, 0xe7, 0x05, 0x48,
                             0x4f, 0xf4, 0x70, 0x01, 0x01, 0x60, 0xbf, 0xf3, 0x4f, 0x8f, 0xbf, 0xf3, 0x6f,
                             0x8f, 0x00, 0xee, 0x10, 0x1a, 0xfe, 0xe7, 0x00, 0x00, 0x88, 0xed, 0x00, 0xe0};

struct FpCase {
    const char *what;
    uint32_t entry, cpacr;
    uint32_t faultPc; // 0: runs on
};

const FpCase kFpCases[] = {
    {"CPACR 0 (reset): the VMOV faults", 0x100, 0, 0x102},
    {"full access", 0x100, 0x00F00000, 0},
    {"privileged access, privileged thread", 0x100, 0x00500000, 0},
    {"privileged access, after dropping privilege", 0x108, 0x00500000, 0x112},
    {"full access, unprivileged thread", 0x108, 0x00F00000, 0},
    {"reserved value 0b10", 0x100, 0x00A00000, 0x102},
    {"granted through CPACR by the code itself", 0x118, 0, 0},
};

TEST(Architecture, FpuInstructionsNeedCpacrAccess) {
    for (const FpCase &c : kFpCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> flash(0x200, 0);
        const uint32_t sp = 0x20001000, reset = c.entry | 1u;
        std::memcpy(&flash[0], &sp, 4);
        std::memcpy(&flash[4], &reset, 4);
        std::memcpy(&flash[0x100], kFpAccess, sizeof kFpAccess);
        core::ElfImage img = flashImage(std::move(flash));
        FakeBoard board;
        board.cpacrValue = c.cpacr;
        core::CpuOptions opt;
        opt.maxCycles = 200;
        core::Cpu cpu(board, img, opt);
        core::StopReason why = cpu.run();
        if (c.faultPc == 0) {
            EXPECT_EQ(why, core::StopReason::kCycleLimit);
            EXPECT_FALSE(cpu.fault()) << cpu.fault()->kind << " " << cpu.fault()->detail;
        } else {
            EXPECT_EQ(why, core::StopReason::kFault);
            ASSERT_TRUE(cpu.fault());
            EXPECT_EQ(cpu.fault()->kind, "no-coprocessor");
            EXPECT_EQ(cpu.fault()->pc, c.faultPc);
        }
    }
}

} // namespace
