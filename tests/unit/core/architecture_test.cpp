// The emulated core faults where the part's ARMv7-M core does and Unicorn alone would not: v8-M
// instructions (Unicorn 2.0.1 builds a Cortex-M33 for any model when asked for an M-class engine;
// on that core LDA ran), FPU instructions CPACR does not grant, misaligned multi-word accesses.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "cpu.h"
#include "fake_board.h"

namespace {

// Vector table (SP 0x20001000, reset at `entry`) and `n` bytes of code at 0x100.
core::ElfImage codeAt0x100(const void *code, size_t n, uint32_t entry) {
    std::vector<uint8_t> flash(0x200, 0);
    const uint32_t sp = 0x20001000, reset = entry | 1u;
    std::memcpy(&flash[0], &sp, 4);
    std::memcpy(&flash[4], &reset, 4);
    std::memcpy(&flash[0x100], code, n);
    return flashImage(std::move(flash));
}

// Runs 200 cycles: with `faultKind` null the code must run on without a fault, otherwise stop
// with that fault at `faultPc`.
void expectRunOrFault(core::Cpu &cpu, const char *faultKind, uint32_t faultPc) {
    core::StopReason why = cpu.run();
    if (!faultKind) {
        EXPECT_EQ(why, core::StopReason::kCycleLimit);
        EXPECT_FALSE(cpu.fault()) << cpu.fault()->kind << " " << cpu.fault()->detail;
        return;
    }
    EXPECT_EQ(why, core::StopReason::kFault);
    ASSERT_TRUE(cpu.fault());
    EXPECT_EQ(cpu.fault()->kind, faultKind);
    EXPECT_EQ(cpu.fault()->pc, faultPc);
}

core::CpuOptions shortRun() {
    core::CpuOptions opt;
    opt.maxCycles = 200;
    return opt;
}

// The instruction under test at 0x100, then "b .".
core::ElfImage oneInstruction(uint32_t insn) {
    const uint16_t halves[3] = {uint16_t(insn >> 16), uint16_t(insn), 0xe7fe};
    return codeAt0x100(halves, sizeof halves, 0x100);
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
        core::Cpu cpu(board, img, shortRun());
        cpu.setReg(1, 0x20000800);
        cpu.setReg(2, 3);
        expectRunOrFault(cpu, c.v7m ? nullptr : "undefined-instruction", 0x100);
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
        core::ElfImage img = codeAt0x100(kFpAccess, sizeof kFpAccess, c.entry);
        FakeBoard board;
        board.cpacrValue = c.cpacr;
        core::Cpu cpu(board, img, shortRun());
        expectRunOrFault(cpu, c.faultPc ? "no-coprocessor" : nullptr, c.faultPc);
    }
}

// Alignment (ARMv7-M A3.2.1): LDRD/STRD, LDM/STM and VLDR/VSTR fault on a misaligned address
// whatever CCR says, LDR does not. Entry points at 0x100, each ending in "b .":
//   0x100 ldrd r2,r3,[r0]            0x106 adds r0,#2; ldrd r2,r3,[r0,#8]
//   0x10e ldr r1,=0x20000102; vldr s0,[r1]
//   0x116 ldm r0,{r2,r3}             0x11c ldr r2,[r0]
//   0x120 add r1,sp,#2; strd r2,r3,[r1]
const uint8_t kAlignment[] = {0xd0, 0xe9, 0x00, 0x23, 0xfe, 0xe7, 0x02, 0x30, 0xd0, 0xe9, 0x02, 0x23,
                              0xfe, 0xe7, 0x07, 0x49, 0x91, 0xed, 0x00, 0x0a, 0xfe, 0xe7, 0x90, 0xe8,
                              0x0c, 0x00, 0xfe, 0xe7, 0x02, 0x68, 0xfe, 0xe7, 0x0d, 0xf1, 0x02, 0x01,
                              0xc1, 0xe9, 0x00, 0x23, 0xfe, 0xe7, 0x00, 0x00, 0x02, 0x01, 0x00, 0x20};

struct AlignCase {
    const char *what;
    uint32_t entry, r0;
    uint32_t faultPc, faultAddress; // faultPc 0: runs on
};

const AlignCase kAlignCases[] = {
    {"LDRD, base misaligned on entry", 0x100, 0x20000102, 0x100, 0x20000102},
    {"LDRD, base aligned", 0x100, 0x20000100, 0, 0},
    {"LDRD, base made misaligned in the block", 0x106, 0x20000100, 0x108, 0x2000010A},
    {"VLDR through a literal address", 0x10E, 0, 0x110, 0x20000102},
    {"LDM, base misaligned", 0x116, 0x20000106, 0x116, 0x20000106},
    {"LDR may be misaligned", 0x11C, 0x20000102, 0, 0},
    {"STRD at SP + 2", 0x120, 0, 0x124, 0x20001002},
};

TEST(Architecture, MultiWordAccessesMustBeWordAligned) {
    for (const AlignCase &c : kAlignCases) {
        SCOPED_TRACE(c.what);
        core::ElfImage img = codeAt0x100(kAlignment, sizeof kAlignment, c.entry);
        FakeBoard board;
        core::Cpu cpu(board, img, shortRun());
        cpu.setReg(0, c.r0);
        expectRunOrFault(cpu, c.faultPc ? "unaligned-access" : nullptr, c.faultPc);
        if (c.faultPc && cpu.fault()) {
            EXPECT_EQ(cpu.fault()->address, c.faultAddress);
        }
    }
}

} // namespace
