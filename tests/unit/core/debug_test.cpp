// The core's debugger support on a fake board: a watched access stops on the accessing
// instruction with a store undone, breakpoint and step stops leave emulated time as a run without
// them, a step runs one instruction or enters a pending exception.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "cpu.h"
#include "fake_board.h"

namespace {

// At 0x100: r0 = 0x20000100; loop: r1 = [r0]; r1 += 1; [r0] = r1; r2 += 1; b loop
const uint8_t kLoop[] = {0x03, 0x48, 0x01, 0x68, 0x01, 0x31, 0x01, 0x60, 0x02, 0xf1,
                         0x01, 0x02, 0xf9, 0xe7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20};
constexpr uint32_t kCounter = 0x20000100;
constexpr uint32_t kLoad = 0x102, kStore = 0x106, kAddR2 = 0x108, kBranch = 0x10c;
constexpr uint32_t kHandler = 0x140; // exception 16's handler: bx lr

// At 0x100: r0 = 0x20000100; loop: r1 += 1; r3 <<= 26 (r3 is 0: N clear, so PL holds);
// ITTE PL: [r0] = r1; r0 = 1; (MI) r0 = 0; b loop.
const uint8_t kItLoop[] = {0x03, 0x48, 0x01, 0x31, 0x9b, 0x06, 0x5a, 0xbf, 0x01, 0x60,
                           0x01, 0x20, 0x00, 0x20, 0xf7, 0xe7, 0x00, 0x01, 0x00, 0x20};
constexpr uint32_t kItHead = 0x100, kItStore = 0x108, kItMovPl = 0x10a, kItBranch = 0x10e;

core::ElfImage image(const uint8_t *code = kLoop, size_t size = sizeof kLoop) {
    std::vector<uint8_t> flash(0x200, 0);
    uint32_t sp = 0x20001000, reset = 0x101;
    std::memcpy(&flash[0], &sp, 4);
    std::memcpy(&flash[4], &reset, 4);
    std::memcpy(&flash[0x100], code, size);
    uint32_t handler = kHandler | 1;
    std::memcpy(&flash[16 * 4], &handler, 4);
    flash[kHandler] = 0x70, flash[kHandler + 1] = 0x47; // bx lr
    return flashImage(std::move(flash));
}

struct Fixture {
    FakeBoard board;
    core::ElfImage img;
    core::Cpu cpu;
    explicit Fixture(uint64_t maxCycles = 0, core::ElfImage i = image())
        : img(std::move(i)), cpu(board, img, options(maxCycles)) {}
    static core::CpuOptions options(uint64_t maxCycles) {
        core::CpuOptions o;
        o.maxCycles = maxCycles;
        return o;
    }
};

struct WatchCase {
    const char *what;
    int type;
    uint32_t stopPc;
    uint32_t nextPc, nextValue; // the next stop once resumed with the watchpoint still set
};

TEST(Debugger, WatchedAccessStopsOnTheInstructionBeforeItRuns) {
    for (WatchCase c : {WatchCase{"write", core::kWatchWrite, kStore, kStore, 1},
                        WatchCase{"read", core::kWatchRead, kLoad, kLoad, 1},
                        WatchCase{"access", core::kWatchAccess, kLoad, kStore, 0}}) {
        SCOPED_TRACE(c.what);
        Fixture f(100000);
        ASSERT_TRUE(f.cpu.setWatchpoint(kCounter, 4, c.type, true));
        ASSERT_EQ(f.cpu.run(), core::StopReason::kDebug);
        EXPECT_EQ(f.cpu.debugStop().kind, core::DebugStop::kWatchpoint);
        EXPECT_EQ(f.cpu.debugStop().address, kCounter);
        EXPECT_EQ(f.cpu.reg(15) & ~1u, c.stopPc);
        EXPECT_EQ(word(f.cpu, kCounter), 0u) << "the store has not happened";
        EXPECT_EQ(f.cpu.reg(2), 0u);
        if (c.type == core::kWatchWrite) EXPECT_EQ(f.cpu.reg(1), 1u) << "registers as before the store";
        else EXPECT_EQ(f.cpu.reg(1), 0u) << "the load has not written r1";

        // Resumed with the watchpoint still set: the instruction runs, the next access stops.
        f.cpu.resume();
        ASSERT_EQ(f.cpu.run(), core::StopReason::kDebug);
        EXPECT_EQ(f.cpu.reg(15) & ~1u, c.nextPc);
        EXPECT_EQ(word(f.cpu, kCounter), c.nextValue);

        ASSERT_TRUE(f.cpu.setWatchpoint(kCounter, 4, c.type, false));
        EXPECT_FALSE(f.cpu.watching());
        f.cpu.resume();
        EXPECT_EQ(f.cpu.run(), core::StopReason::kCycleLimit) << "no stop once it is gone";
    }
}

TEST(Debugger, WatchpointOutsideMemoryIsRefused) {
    Fixture f;
    EXPECT_FALSE(f.cpu.setWatchpoint(0x40000000, 4, core::kWatchWrite, true));
    EXPECT_FALSE(f.cpu.setWatchpoint(kCounter, 0, core::kWatchWrite, true));
    EXPECT_FALSE(f.cpu.watching());
}

// The same run to a cycle limit, stopped on the way at every pass of a breakpoint (inside a
// block) and for a few hundred single steps: cycles, instructions and the loop count agree.
TEST(Debugger, StopsLeaveEmulatedTimeAlone) {
    const uint64_t limit = 20000;
    Fixture plain(limit);
    ASSERT_EQ(plain.cpu.run(), core::StopReason::kCycleLimit);

    Fixture stopped(limit);
    ASSERT_TRUE(stopped.cpu.setDebugBreakpoint(kAddR2, true));
    int stops = 0;
    core::StopReason why;
    while ((why = stopped.cpu.run()) == core::StopReason::kDebug) {
        ASSERT_EQ(stopped.cpu.debugStop().kind, core::DebugStop::kBreakpoint);
        ASSERT_EQ(stopped.cpu.reg(15) & ~1u, kAddR2);
        ASSERT_EQ(stopped.cpu.reg(2), uint32_t(stops)) << "stopped before the instruction";
        ++stops;
        if (stops == 100) stopped.cpu.setDebugBreakpoint(kAddR2, false);
        stopped.cpu.resume();
    }
    EXPECT_EQ(why, core::StopReason::kCycleLimit);
    EXPECT_EQ(stops, 100);

    Fixture stepped(limit);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(stepped.cpu.step(), core::StopReason::kDebug);
    stepped.cpu.resume();
    EXPECT_EQ(stepped.cpu.run(), core::StopReason::kCycleLimit);

    for (Fixture *f : {&stopped, &stepped}) {
        EXPECT_EQ(f->cpu.cycles(), plain.cpu.cycles());
        EXPECT_EQ(f->cpu.instructions(), plain.cpu.instructions());
        EXPECT_EQ(f->cpu.reg(2), plain.cpu.reg(2));
        EXPECT_EQ(word(f->cpu, kCounter), word(plain.cpu, kCounter));
    }
}

// Unicorn runs on past an IT block once a breakpoint inside it has fired, here to the end of the
// translated block: the core stops at the loop's head, with the block's work done under its
// conditions, and runs on as without the stops.
// Stopped on the covered instruction instead, resuming would run "strpl r1, [r0]" again with r0
// already 1 and without its condition: a store to flash.
TEST(Debugger, BreakpointInsideAnItBlockStopsAfterTheBlock) {
    const uint64_t limit = 4000;
    Fixture plain(limit, image(kItLoop, sizeof kItLoop));
    ASSERT_EQ(plain.cpu.run(), core::StopReason::kCycleLimit);
    for (uint32_t at : {kItStore, kItMovPl}) {
        SCOPED_TRACE(at);
        Fixture f(limit, image(kItLoop, sizeof kItLoop));
        ASSERT_TRUE(f.cpu.setDebugBreakpoint(at, true));
        for (uint32_t pass = 1; pass <= 3; ++pass) {
            ASSERT_EQ(f.cpu.run(), core::StopReason::kDebug);
            EXPECT_EQ(f.cpu.debugStop().kind, core::DebugStop::kBreakpoint);
            EXPECT_EQ(f.cpu.reg(15) & ~1u, kItHead) << "past the IT block";
            EXPECT_EQ(f.cpu.reg(0), 1u) << "the block ran under its conditions";
            EXPECT_EQ(word(f.cpu, kCounter), pass) << "one store a pass";
            f.cpu.resume();
        }
        ASSERT_TRUE(f.cpu.setDebugBreakpoint(at, false));
        ASSERT_EQ(f.cpu.run(), core::StopReason::kCycleLimit) << (f.cpu.fault() ? f.cpu.fault()->kind : "");
        EXPECT_EQ(f.cpu.cycles(), plain.cpu.cycles());
        EXPECT_EQ(f.cpu.instructions(), plain.cpu.instructions());
        EXPECT_EQ(word(f.cpu, kCounter), word(plain.cpu, kCounter));
    }
}

// A watched store inside an IT block stops on it with the store undone; resumed, the rest of the
// block keeps its conditions (MOVMI does not run: r0 stays 1) and the run ends as without the stop.
TEST(Debugger, WatchedAccessInsideAnItBlockResumesWithTheBlocksState) {
    const uint64_t limit = 4000;
    Fixture plain(limit, image(kItLoop, sizeof kItLoop));
    ASSERT_EQ(plain.cpu.run(), core::StopReason::kCycleLimit);
    Fixture f(limit, image(kItLoop, sizeof kItLoop));
    ASSERT_TRUE(f.cpu.setWatchpoint(kCounter, 4, core::kWatchWrite, true));
    ASSERT_EQ(f.cpu.run(), core::StopReason::kDebug);
    EXPECT_EQ(f.cpu.reg(15) & ~1u, kItStore);
    EXPECT_EQ(word(f.cpu, kCounter), 0u) << "the store is undone";
    ASSERT_TRUE(f.cpu.setWatchpoint(kCounter, 4, core::kWatchWrite, false));
    ASSERT_TRUE(f.cpu.setDebugBreakpoint(kItBranch, true));
    f.cpu.resume();
    ASSERT_EQ(f.cpu.run(), core::StopReason::kDebug);
    EXPECT_EQ(f.cpu.reg(15) & ~1u, kItBranch);
    EXPECT_EQ(f.cpu.reg(0), 1u) << "MOVMI skipped under the block's condition";
    EXPECT_EQ(word(f.cpu, kCounter), 1u);
    ASSERT_TRUE(f.cpu.setDebugBreakpoint(kItBranch, false));
    f.cpu.resume();
    ASSERT_EQ(f.cpu.run(), core::StopReason::kCycleLimit) << (f.cpu.fault() ? f.cpu.fault()->kind : "");
    EXPECT_EQ(f.cpu.cycles(), plain.cpu.cycles());
    EXPECT_EQ(f.cpu.instructions(), plain.cpu.instructions());
    EXPECT_EQ(word(f.cpu, kCounter), word(plain.cpu, kCounter));
}

TEST(Debugger, StepRunsOneInstruction) {
    Fixture f;
    const uint32_t expected[] = {kLoad, kLoad + 2, kStore, kAddR2, kBranch, kLoad, kLoad + 2};
    // The first step runs the literal load at the reset vector.
    for (uint32_t pc : expected) {
        ASSERT_EQ(f.cpu.step(), core::StopReason::kDebug);
        EXPECT_EQ(f.cpu.debugStop().kind, core::DebugStop::kStep);
        EXPECT_EQ(f.cpu.reg(15) & ~1u, pc);
    }
    EXPECT_EQ(word(f.cpu, kCounter), 1u);
    EXPECT_EQ(f.cpu.reg(2), 1u);
}

// A step with an interrupt pending stops on the handler's first instruction, before it runs; the
// next step returns through EXC_RETURN to the instruction that was interrupted.
TEST(Debugger, StepIntoAndOutOfAHandler) {
    Fixture f;
    f.board.raiseAt = 40;
    uint32_t before = 0;
    for (int i = 0; i < 100 && (f.cpu.reg(15) & ~1u) != kHandler; ++i) {
        before = f.cpu.reg(15) & ~1u;
        ASSERT_EQ(f.cpu.step(), core::StopReason::kDebug);
    }
    ASSERT_EQ(f.cpu.reg(15) & ~1u, kHandler);
    EXPECT_EQ(f.cpu.ipsr(), 16u);
    EXPECT_EQ(f.cpu.reg(14), 0xFFFFFFF9u) << "EXC_RETURN in LR, for GDB's unwinder";
    uint32_t stackedPc = word(f.cpu, f.cpu.reg(13) + 0x18);
    EXPECT_EQ(stackedPc, before) << "the frame holds the interrupted instruction";
    ASSERT_EQ(f.cpu.step(), core::StopReason::kDebug);
    EXPECT_EQ(f.cpu.reg(15) & ~1u, before);
    EXPECT_EQ(f.cpu.ipsr(), 0u);
}

TEST(Debugger, MemoryAccessOutsideTheMapFails) {
    Fixture f;
    uint32_t v = 0;
    EXPECT_TRUE(f.cpu.debugRead(0x100, &v, 4));
    EXPECT_EQ(v, 0x68014803u);
    EXPECT_FALSE(f.cpu.debugRead(0x30000000, &v, 4));
    EXPECT_FALSE(f.cpu.debugRead(0x40000000, &v, 4)) << "no device answers on this board";
    EXPECT_FALSE(f.cpu.debugRead(kCounter - 2 + 0x8000 - 0x100, &v, 4)) << "across SRAM's end";
    EXPECT_FALSE(f.cpu.fault()) << "a debugger's access never faults the run";
}

} // namespace
