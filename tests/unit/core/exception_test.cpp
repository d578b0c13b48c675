// Exception entry and return on a fake board: the frame, its 8-byte realignment (xPSR bit 9),
// EXC_RETURN for the basic and the floating-point frame, the vector fetched through VTOR, and the
// foreground resuming with its stack pointer restored.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "cpu.h"
#include "fake_board.h"

namespace {

// Foreground at 0x100: r6 = SP, stored at 0x20000F08; then counts in r7 forever.
// At 0x180 the same after a VMOV, so that the FP context is active when the interrupt comes.
// Handler at 0x140: stores SP (the frame) and LR at 0x20000F00/04, counts its runs at 0x20000F0C.
const uint8_t kForeground[] = {0x6e, 0x46, 0x02, 0x4d, 0xae, 0x60, 0x01, 0x37, 0xfd, 0xe7,
                               0x00, 0x00, 0x00, 0x0f, 0x00, 0x20};
const uint8_t kHandler[] = {0x68, 0x46, 0x04, 0x49, 0x08, 0x60, 0xc1, 0xf8, 0x04, 0xe0, 0xca, 0x68,
                            0x01, 0x32, 0xca, 0x60, 0x70, 0x47, 0x00, 0x00, 0x00, 0x0f, 0x00, 0x20};
const uint8_t kFpPrefix[] = {0x00, 0xee, 0x10, 0x6a, 0xbc, 0xe7}; // vmov s0, r6; b 0x100

core::ElfImage image(uint32_t initialSp, uint32_t entry) {
    std::vector<uint8_t> flash(0x600, 0);
    auto word = [&](uint32_t at, uint32_t v) { std::memcpy(&flash[at], &v, 4); };
    word(0, initialSp);
    word(4, entry | 1);
    word(16 * 4, 0x00000140); // no Thumb bit: the table at 0 must not be used once VTOR moved
    word(0x400, initialSp);
    word(0x404, entry | 1);
    word(0x400 + 16 * 4, 0x141);
    std::memcpy(&flash[0x100], kForeground, sizeof kForeground);
    std::memcpy(&flash[0x140], kHandler, sizeof kHandler);
    std::memcpy(&flash[0x180], kFpPrefix, sizeof kFpPrefix);
    return flashImage(std::move(flash));
}

struct Case {
    const char *what;
    uint32_t initialSp;
    uint32_t entry;
    uint32_t excReturn;
    uint32_t frameSize;
};

const Case kCases[] = {
    {"basic frame, SP 8-aligned", 0x20001000, 0x100, 0xFFFFFFF9, 0x20},
    {"basic frame, SP realigned", 0x20000FFC, 0x100, 0xFFFFFFF9, 0x20},
    {"FP frame, SP 8-aligned", 0x20001000, 0x180, 0xFFFFFFE9, 0x68},
    {"FP frame, SP realigned", 0x20000FFC, 0x180, 0xFFFFFFE9, 0x68},
};

TEST(Exceptions, EntryFrameAlignmentAndReturn) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        FakeBoard board;
        board.raiseAt = 60;
        board.vtorValue = 0x400;
        core::ElfImage img = image(c.initialSp, c.entry);
        core::CpuOptions opt;
        opt.maxCycles = 400;
        core::Cpu cpu(board, img, opt);
        EXPECT_EQ(cpu.run(), core::StopReason::kCycleLimit);
        ASSERT_FALSE(cpu.fault()) << cpu.fault()->kind << " " << cpu.fault()->detail;

        EXPECT_EQ(board.acknowledged, 16);
        EXPECT_EQ(board.completed, 16);
        EXPECT_EQ(word(cpu, 0x20000F0C), 1u) << "handler runs";
        EXPECT_EQ(word(cpu, 0x20000F08), c.initialSp) << "foreground SP";
        EXPECT_EQ(word(cpu, 0x20000F04), c.excReturn);
        uint32_t frame = word(cpu, 0x20000F00);
        EXPECT_EQ(frame, (c.initialSp - c.frameSize) & ~7u);
        uint32_t stackedPsr = word(cpu, frame + 0x1C);
        EXPECT_EQ((stackedPsr >> 9) & 1, (c.initialSp >> 2) & 1) << "realignment bit";
        EXPECT_TRUE(stackedPsr & (1u << 24)) << "Thumb bit";
        uint32_t stackedPc = word(cpu, frame + 0x18);
        EXPECT_GE(stackedPc, 0x106u);
        EXPECT_LE(stackedPc, 0x108u);
        EXPECT_EQ(cpu.reg(13), c.initialSp) << "SP restored after return";
        EXPECT_EQ(cpu.ipsr(), 0u);
        EXPECT_GT(cpu.reg(7), 20u) << "foreground goes on counting";
        EXPECT_EQ(cpu.lowestSp(), frame);
    }
}

TEST(Exceptions, VectorWithoutThumbBitIsAFault) {
    FakeBoard board;
    board.raiseAt = 60; // the table at 0 holds an even address for exception 16
    core::ElfImage img = image(0x20001000, 0x100);
    core::CpuOptions opt;
    opt.maxCycles = 400;
    core::Cpu cpu(board, img, opt);
    EXPECT_EQ(cpu.run(), core::StopReason::kFault);
    ASSERT_TRUE(cpu.fault());
    EXPECT_EQ(cpu.fault()->kind, "invalid-state");
    EXPECT_EQ(cpu.fault()->address, 16u * 4u);
}

} // namespace
