// Function profile on a fake board: a call of a delay loop of known cost (SUBS + BNE, 3 cycles a
// count), with and without an interrupt taken in the middle of it. The handler's cycles stay out
// of the call's figure; the handler itself is timed from exception entry to return.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu.h"
#include "fake_board.h"

namespace {

constexpr uint32_t kMain = 0x100, kDelay = 0x200, kHandler = 0x140;
// main: movs r0, #100; bl delay; b .
const uint8_t kMainCode[] = {0x64, 0x20, 0x00, 0xf0, 0x7d, 0xf8, 0xfe, 0xe7};
// delay: subs r0, #1; bne delay; bx lr   (the loop's head is the function's entry)
const uint8_t kDelayCode[] = {0x01, 0x38, 0xfd, 0xd1, 0x70, 0x47};
// handler: bx lr
const uint8_t kHandlerCode[] = {0x70, 0x47};
constexpr uint32_t kCount = 100;

// Flash with the stack, reset and exception-16 vectors and the given code at its addresses.
core::ElfImage flashImage(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &code) {
    std::vector<uint8_t> flash(0x400, 0);
    auto word = [&](uint32_t at, uint32_t v) { std::memcpy(&flash[at], &v, 4); };
    word(0, 0x20001000);
    word(4, kMain | 1);
    word(16 * 4, kHandler | 1);
    for (const auto &c : code) std::memcpy(&flash[c.first], c.second.data(), c.second.size());
    core::Segment s;
    s.loadAddr = 0;
    s.bytes = flash;
    s.memSize = uint32_t(flash.size());
    return core::ElfImage("test", {s}, {});
}

core::ElfImage image() {
    auto bytes = [](const uint8_t *p, size_t n) { return std::vector<uint8_t>(p, p + n); };
    return flashImage({{kMain, bytes(kMainCode, sizeof kMainCode)},
                       {kDelay, bytes(kDelayCode, sizeof kDelayCode)},
                       {kHandler, bytes(kHandlerCode, sizeof kHandlerCode)}});
}

struct Case {
    const char *what;
    uint64_t raiseAt;
    size_t handlerCalls;
};

const Case kCases[] = {
    {"no interrupt", UINT64_MAX, 0},
    {"interrupt during the loop", 60, 1},
    {"interrupt near the loop's end", 290, 1},
};

TEST(Profile, CallCyclesLeaveOutHandlers) {
    // Per count SUBS 1 + BNE 1 + refill 1 (the loop's head is in the prefetch buffer); the last
    // BNE falls through; BX LR 1 + refill 1 + a flash wait state for the caller's line.
    const uint32_t want = 3 * kCount - 1 + 3;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        FakeBoard board;
        board.raiseAt = c.raiseAt;
        core::ElfImage img = image();
        core::CpuOptions opt;
        opt.maxCycles = 2000;
        core::Cpu cpu(board, img, opt);
        int delay = cpu.addProfile(kDelay), handler = cpu.addProfile(kHandler | 1);
        EXPECT_EQ(cpu.run(), core::StopReason::kCycleLimit);
        ASSERT_FALSE(cpu.fault()) << cpu.fault()->kind << " " << cpu.fault()->detail;

        const auto &calls = cpu.profileCalls(delay);
        ASSERT_EQ(calls.size(), 1u) << "one call, however often its loop passes the entry";
        EXPECT_EQ(calls[0].cycles, want);
        const auto &h = cpu.profileCalls(handler);
        ASSERT_EQ(h.size(), c.handlerCalls);
        if (!h.empty()) {
            // Basic frame: entry 12, BX LR 3, return 10.
            EXPECT_EQ(h[0].cycles, 12u + 3u + 10u);
            EXPECT_EQ(cpu.handlerCycles(), 25u);
        }
    }
}

// Exception timing with an FP context active in the foreground. With lazy stacking (LSPEN) the
// extended frame's FP words are only reserved: entry and return cost what a basic frame does
// unless the handler executes an FPU instruction, which saves them (17 cycles) and makes the
// return restore them (27). Without LSPEN they are stacked at entry (29) and restored (27).
TEST(Profile, LazyFpStackingCostsOnlyWhenTheHandlerUsesTheFpu) {
    // main: vmov s0, r0; 1: adds r7, #1; b 1b
    const std::vector<uint8_t> mainCode = {0x00, 0xee, 0x10, 0x0a, 0x01, 0x37, 0xfd, 0xe7};
    const std::vector<uint8_t> plainHandler = {0x70, 0x47};                      // bx lr
    const std::vector<uint8_t> fpHandler = {0x00, 0xee, 0x90, 0x0a, 0x70, 0x47}; // vmov s1, r0; bx lr
    struct {
        const char *what;
        uint32_t fpccr;
        bool handlerUsesFp;
        uint64_t cycles; // entry + handler (vmov 1, bx lr 1 + P + W) + return
    } cases[] = {
        {"lazy, handler without FPU", 0xC0000000u, false, 12 + 3 + 10},
        {"lazy, handler with FPU", 0xC0000000u, true, 12 + 17 + 1 + 3 + 27},
        {"eager, handler without FPU", 0x80000000u, false, 29 + 3 + 27},
        {"eager, handler with FPU", 0x80000000u, true, 29 + 1 + 3 + 27},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        core::ElfImage img = flashImage({{kMain, mainCode}, {kHandler, c.handlerUsesFp ? fpHandler : plainHandler}});
        FakeBoard board;
        board.raiseAt = 50;
        board.fpccrValue = c.fpccr;
        core::CpuOptions opt;
        opt.maxCycles = 400;
        core::Cpu cpu(board, img, opt);
        int handler = cpu.addProfile(kHandler | 1);
        EXPECT_EQ(cpu.run(), core::StopReason::kCycleLimit);
        ASSERT_FALSE(cpu.fault()) << cpu.fault()->kind << " " << cpu.fault()->detail;
        const auto &h = cpu.profileCalls(handler);
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].cycles, c.cycles);
        EXPECT_EQ(cpu.reg(13), 0x20001000u) << "the frame was popped whole";
    }
}

} // namespace
