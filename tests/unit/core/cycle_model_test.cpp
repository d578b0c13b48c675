// Block costs against docs/hw/cortex-m4-cycles.md, one line per instruction class. Encodings are
// the assembler's (arm-none-eabi-as -mcpu=cortex-m4 -mfpu=fpv4-sp-d16).
#include <gtest/gtest.h>

#include <vector>

#include "cycle_model.h"

using core::BlockCost;
using core::CycleModel;
using core::CycleParams;

namespace {

// One block and the cost expected of it. The rows fill this by position, so the field order
// matters.
struct Case {
    const char *what;
    // Part of the input, not just a label: the same b.n costs 3 cycles at 0x0 and 2 at 0x20000000,
    // where no flash wait applies.
    uint32_t addr;
    std::vector<uint8_t> code;
    // Cost when a closing conditional branch falls through. A taken one adds takenExtra, so the
    // delay loop is 2 + 1 = 3 cycles per pass. An unconditional branch carries its whole cost
    // here.
    uint32_t cycles;
    uint32_t takenExtra;
    // Lowest point SP reaches relative to block entry, in bytes: zero or negative. Pushing five
    // registers gives -20, while a pop only raises SP and leaves 0.
    int32_t minSpDelta;
    uint8_t flags; // flags that must be set
};

// In the row names N is the number of registers moved, P the pipeline refill and W the flash wait
// state, the last two both 1 here. So pop {r4, pc} is 1 + 2 + 1 + 1 = 5. Two independent loads
// take 2 + 1 = 3, but 2 + 2 + 1 = 5 when the second needs the first one's result.
const Case kCases[] = {
    // SysCtlDelay: SUBS (1) + BNE (1, +P when taken) = 3 cycles per count.
    {"subs; bne (delay loop)", 0x0, {0x01, 0x38, 0xfd, 0xd1}, 2, 1, 0, BlockCost::kEndsConditional},
    {"ldr; independent ldr pipelines", 0x0, {0x08, 0x68, 0x5a, 0x68}, 3, 0, 0, 0},
    // ... the second load cannot pipeline and waits a cycle for its address.
    {"ldr r0; ldr via r0 does not, and waits", 0x0, {0x08, 0x68, 0x02, 0x68}, 5, 0, 0, 0},
    {"adds r0; ldr via r0 waits for the address", 0x0, {0x04, 0x30, 0x01, 0x68}, 4, 0, 0, 0},
    {"vadd; vadd of its result waits", 0x0, {0x30, 0xee, 0x81, 0x0a, 0x70, 0xee, 0x00, 0x1a}, 3, 0, 0,
     BlockCost::kUsesFp},
    {"vadd; independent vadd", 0x0, {0x30, 0xee, 0x81, 0x0a, 0x30, 0xee, 0x81, 0x2a}, 2, 0, 0, 0},
    {"vadd s4; vmov r0, s4 waits", 0x0, {0x30, 0xee, 0x81, 0x2a, 0x12, 0xee, 0x10, 0x0a}, 3, 0, 0, 0},
    {"push {r4-r7, lr}: 1+N", 0x0, {0xf0, 0xb5}, 6, 0, -20, BlockCost::kSpDown},
    // A return's target is not in the prefetch buffer: one flash wait state.
    {"pop {r4, pc}: 1+N+P+W", 0x0, {0x10, 0xbd}, 5, 0, 0, 0},
    {"b.n into the next line: prefetched", 0x0, {0x02, 0xe0}, 2, 0, 0, 0},
    {"b.n three lines on: waits for the line", 0x0, {0x07, 0xe0}, 3, 0, 0, 0},
    {"b.n in SRAM: no wait state", 0x20000000, {0x07, 0xe0}, 2, 0, 0, 0},
    {"vldr from the literal pool: +W", 0x0, {0x9f, 0xed, 0x00, 0x0a}, 3, 0, 0, 0},
    {"vdiv.f32", 0x0, {0x80, 0xee, 0x81, 0x0a}, 14, 0, 0, 0},
    {"vsqrt.f32", 0x0, {0xb1, 0xee, 0xe0, 0x0a}, 14, 0, 0, 0},
    {"vmla.f32", 0x0, {0x00, 0xee, 0x81, 0x0a}, 3, 0, 0, 0},
    {"ldrd", 0x0, {0xd2, 0xe9, 0x00, 0x01}, 3, 0, 0, 0},
    {"bl: 1+P", 0x1e, {0xff, 0xf7, 0xfe, 0xff}, 2, 0, 0, 0},
    {"tbb: at least 6", 0x0, {0xdf, 0xe8, 0x00, 0xf0}, 6, 0, 0, 0},
    {"sdiv (fixed middle figure)", 0x0, {0x91, 0xfb, 0xf2, 0xf0}, 7, 0, 0, 0},
    {"str register offset", 0x0, {0x88, 0x50}, 2, 0, 0, 0},
    {"str immediate offset", 0x0, {0x48, 0x60}, 1, 0, 0, 0},
    {"vpush {s16-s17}", 0x0, {0x2d, 0xed, 0x02, 0x8a}, 3, 0, -8, BlockCost::kSpDown},
    {"sub sp; it eq folded; moveq", 0x0, {0x84, 0xb0, 0x08, 0xbf, 0x01, 0x20}, 2, 0, -16, BlockCost::kSpDown},
    {"vmov core <- single", 0x0, {0x10, 0xee, 0x10, 0x0a}, 1, 0, 0, BlockCost::kUsesFp},
    {"vmov single <- core", 0x0, {0x00, 0xee, 0x10, 0x1a}, 1, 0, 0, 0},
    {"vmov two cores <- double", 0x0, {0x51, 0xec, 0x10, 0x0b}, 2, 0, 0, 0},
    {"vmov single <- single", 0x0, {0xb0, 0xee, 0x60, 0x0a}, 1, 0, 0, 0},
    {"vldr.64", 0x0, {0x90, 0xed, 0x00, 0x0b}, 3, 0, 0, 0},
    {"b . (idle)", 0x44, {0xfe, 0xe7}, 2, 0, 0, BlockCost::kSelfLoop},
    {"ldr pc, [sp], #4: at least 5", 0x0, {0x5d, 0xf8, 0x04, 0xfb}, 5, 0, 0, 0},
    {"cpsie i: masks may change", 0x0, {0x62, 0xb6}, 1, 0, 0, BlockCost::kMasksChange},
};

TEST(CycleModel, CostsFollowTheTimingTable) {
    CycleModel model;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        // One model serves every row, and most rows put different bytes at address 0, so the
        // result must follow the bytes passed in and not the address alone.
        BlockCost b = model.cost(c.addr, c.code.data(), uint32_t(c.code.size()));
        EXPECT_EQ(b.cycles, c.cycles);
        EXPECT_EQ(b.takenExtra, c.takenExtra);
        EXPECT_EQ(b.minSpDelta, c.minSpDelta);
        // Only the listed flags are required. Extra flags pass unnoticed, and a row with 0 checks
        // none.
        EXPECT_EQ(b.flags & c.flags, c.flags);
    }
}

TEST(CycleModel, BranchInTheMiddleOfABlockIsNotTheTakenBranch) {
    // "b ." is a self-loop only when it is the whole block.
    CycleModel model;
    const uint8_t code[] = {0x00, 0xbf, 0xfe, 0xe7}; // nop; b .
    // The nop takes 1 cycle and the branch 1 + 1, giving 3. The branch goes back to 0x42, its own
    // address, not to the block's start at 0x40.
    BlockCost b = model.cost(0x40, code, sizeof code);
    EXPECT_EQ(b.cycles, 3u);
    EXPECT_FALSE(b.flags & BlockCost::kSelfLoop);
}

TEST(CycleModel, FlashKnobsSetTheWaitStatesAndThePrefetchBuffer) {
    const uint8_t loop[] = {0x01, 0x38, 0xfd, 0xd1}; // subs; bne (target in the same line)
    const uint8_t far[] = {0x07, 0xe0};              // b.n three lines on
    const uint8_t literal[] = {0x00, 0x48};          // ldr r0, [pc, #0]
    // Without the prefetch buffer even the short loop's refill waits for flash: 1 + 2 = 3 extra
    // cycles. The far branch is 2 cycles plus the wait states in each row, and so is the literal
    // load.
    struct {
        const char *what;
        uint32_t waitStates;
        bool prefetch;
        uint32_t loopTaken, farCycles, literalCycles;
    } cases[] = {
        {"the part at 80 MHz", 1, true, 1, 3, 3},
        {"two wait states", 2, true, 1, 4, 4},
        {"no prefetch buffer", 2, false, 3, 4, 4},
        {"zero wait states", 0, true, 1, 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CycleParams p;
        p.flashPenalty = c.waitStates;
        p.prefetch = c.prefetch;
        CycleModel model(p);
        BlockCost b = model.cost(0, loop, sizeof loop);
        // The fall-through cost is the same in every row; the knobs show up only in the taken
        // path.
        EXPECT_EQ(b.cycles, 2u);
        EXPECT_EQ(b.takenExtra, c.loopTaken);
        EXPECT_EQ(model.cost(0, far, sizeof far).cycles, c.farCycles);
        EXPECT_EQ(model.cost(0, literal, sizeof literal).cycles, c.literalCycles);
    }
}

TEST(CycleModel, MemoryAccessesNameBaseAndSpan) {
    CycleModel model;
    const uint8_t code[] = {0x48, 0x60, 0xf0, 0xb5}; // str r0, [r1, #4]; push {r4-r7, lr}
    auto acc = model.memoryAccesses(0x100, code, sizeof code);
    // Fatal on a mismatch, because the checks below index both entries.
    ASSERT_EQ(acc.size(), 2u);
    EXPECT_EQ(acc[0].pc, 0x100u);
    EXPECT_EQ(acc[0].baseReg, 1);
    // In bytes: the encoded immediate is 1, scaled by the word size.
    EXPECT_EQ(acc[0].disp, 4);
    EXPECT_EQ(acc[1].pc, 0x102u);
    EXPECT_EQ(acc[1].baseReg, 13);
    // Five registers of 4 bytes. With decrementBefore the range lies below the base: for SP =
    // 0x20001000 it starts at 0x20000FEC.
    EXPECT_EQ(acc[1].span, 20u);
    EXPECT_TRUE(acc[1].decrementBefore);
}

} // namespace
