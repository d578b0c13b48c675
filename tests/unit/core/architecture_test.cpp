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

} // namespace
