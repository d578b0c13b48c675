// Pollers (the probe, the lines to the outside world, real-time pacing) run at least every
// pollCycles, also while the firmware spins on a peripheral register with no event to come: each
// register access must not push the poll deadline further out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu.h"
#include "fake_board.h"

namespace {

// A board with one register block at 0x40000000 that reads as 0.
class RegisterBoard : public FakeBoard {
public:
    bool busDecodes(uint32_t base) const override { return base == 0x40000000u; }
};

// 0x100: mov.w r0, #0x40000000; 1: ldr r1, [r0]; b 1b
const uint8_t kSpin[] = {0x4f, 0xf0, 0x80, 0x40, 0x01, 0x68, 0xfd, 0xe7};

TEST(Pollers, RunEveryPollPeriodWhileTheCodeSpinsOnARegister) {
    std::vector<uint8_t> flash(0x200, 0);
    uint32_t sp = 0x20001000, entry = 0x101;
    std::memcpy(&flash[0], &sp, 4);
    std::memcpy(&flash[4], &entry, 4);
    std::memcpy(&flash[0x100], kSpin, sizeof kSpin);
    core::Segment s;
    s.loadAddr = 0;
    s.bytes = flash;
    s.memSize = uint32_t(flash.size());
    core::ElfImage img("spin", {s}, {});
    RegisterBoard board;
    core::CpuOptions opt;
    opt.maxCycles = 100000;
    opt.pollCycles = 1000;
    core::Cpu cpu(board, img, opt);
    std::vector<uint64_t> at;
    cpu.addPoller([&at](core::Cpu &c) { at.push_back(c.cycles()); });
    EXPECT_EQ(cpu.run(), core::StopReason::kCycleLimit);
    ASSERT_FALSE(cpu.fault()) << cpu.fault()->kind << " " << cpu.fault()->detail;
    ASSERT_GE(at.size(), 99u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_LE(at[i] - at[i - 1], 1000u + 8u) << "poll " << i;
}

} // namespace
