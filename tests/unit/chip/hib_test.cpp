// Hibernation module real-time clock and its write-complete handshake.
#include "chip_fixture.h"

namespace chiptest {
namespace {

constexpr uint32_t kRtcc = 0x000, kRtcm0 = 0x004, kRtcld = 0x00C, kCtl = 0x010, kIm = 0x014,
                   kRis = 0x018, kRtcss = 0x028, kData = 0x030;
constexpr uint32_t kWrc = 0x80000000u;
constexpr uint32_t kRtcen = 0x1, kClk32en = 0x40;

class HibTest : public ChipTest {
protected:
    uint32_t reg(uint32_t off) { return rd(kHib + off); }
    // A driver's write: wait for WRC, then write.
    void set(uint32_t off, uint32_t v) {
        while (!(reg(kCtl) & kWrc)) chip.step(80);
        wr(kHib + off, v);
    }
    // Waits are given in picoseconds and turned into cycles here, so a test holds at whichever
    // clock rate the chip is running.
    void waitPs(uint64_t ps) { chip.step(chip.clock.cyclesUntil(chip.clock.nowPs() + ps)); }
    // Returns the time of the load, where the count restarts from 0.
    uint64_t startRtc() {
        set(kCtl, kClk32en);
        set(kCtl, kClk32en | kRtcen);
        set(kRtcld, 0);
        // set() waits before it writes and not after, so no step separates the load from this
        // reading of the time.
        return chip.clock.nowPs();
    }
};

TEST_F(HibTest, WriteCompleteDropsForThreeRtcClocks) {
    ASSERT_EQ(reg(kCtl) & kWrc, kWrc);
    set(kCtl, kClk32en);
    set(kData, 1); // the clock runs: now a write's own completion
    // Taken right after the write, since set() only waits beforehand. The two waits below add up
    // to 1 us more than the completion time.
    const uint64_t t0 = chip.clock.nowPs();
    EXPECT_EQ(reg(kCtl) & kWrc, 0u);
    waitPs(chip::Hibernate::kWriteCompletePs - 1000000); // 1 us short
    EXPECT_EQ(reg(kCtl) & kWrc, 0u);
    waitPs(2000000);
    EXPECT_EQ(reg(kCtl) & kWrc, kWrc);
    // Three periods of the 32768 Hz clock: 3 / 32768 s = 91.55 us.
    EXPECT_NEAR(double(chip::Hibernate::kWriteCompletePs) * 1e-12, 91.55e-6, 0.01e-6);
    EXPECT_GT(chip.clock.nowPs() - t0, chip::Hibernate::kWriteCompletePs);
    EXPECT_EQ(reg(kRis) & 0x10u, 0x10u) << "RIS.WC";
}

TEST_F(HibTest, WriteBeforeCompleteIsLostAndReported) {
    expectFaults = true;
    // Plain wr() is used because set() would wait for WRC. No time passes between the two writes,
    // so the second one falls inside the first one's completion time.
    wr(kHib + kCtl, kClk32en);
    wr(kHib + kData, 0x1234); // too early
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].what.find("WRC"), std::string::npos);
    EXPECT_EQ(chip.hib.ignoredWrites(), 1u);
    EXPECT_EQ(reg(kData), 0u);
}

TEST_F(HibTest, SecondsAndSubSecondsFollowEmulatedTime) {
    run80MHz();
    const uint64_t loadPs = startRtc();
    const struct {
        double atSeconds; // after the load
        uint32_t seconds;
        uint32_t subSeconds;
    } cases[] = {
        {0.0, 0, 0}, {0.5, 0, 16384}, {1.0 - 1.0 / 32768, 0, 32767}, {1.0, 1, 0}, {2.25, 2, 8192},
    };
    // The cases must stay in ascending order, because the chip can only be stepped forward.
    // Sub-seconds count in 1/32768 s, so 0.5 s reads 16384 and a quarter second reads 8192.
    for (const auto &c : cases) {
        // Adding 0.5 rounds to the nearest picosecond. The third case falls at 999969482421.875
        // ps; cut down to ...421 it would lie just before the tick that makes the count 32767.
        uint64_t at = loadPs + uint64_t(c.atSeconds * 1e12 + 0.5);
        chip.step(chip.clock.cyclesUntil(at));
        EXPECT_EQ(reg(kRtcc), c.seconds) << c.atSeconds;
        EXPECT_EQ(reg(kRtcss) & 0x7FFFu, c.subSeconds) << c.atSeconds;
    }
}

TEST_F(HibTest, LoadSetsSecondsAndClearsSubSeconds) {
    startRtc();
    // Three quarters of a second is 24576 sub-second counts, well above the 20000 asked for, so
    // the zero after the load is a real change.
    waitPs(chip::kPsPerSecond * 3 / 4);
    EXPECT_GT(reg(kRtcss) & 0x7FFFu, 20000u);
    set(kRtcld, 100);
    EXPECT_EQ(reg(kRtcc), 100u);
    EXPECT_EQ(reg(kRtcss) & 0x7FFFu, 0u);
    waitPs(chip::kPsPerSecond);
    EXPECT_EQ(reg(kRtcc), 101u);
}

TEST_F(HibTest, StoppedClockHoldsItsCount) {
    startRtc();
    waitPs(chip::kPsPerSecond * 3 / 2);
    set(kCtl, kClk32en); // RTCEN off
    // Sampled after RTCEN is cleared, so it is the held value. The five seconds that follow would
    // otherwise take RTCC from 1 to 6.
    const uint32_t ss = reg(kRtcss) & 0x7FFFu;
    waitPs(chip::kPsPerSecond * 5);
    EXPECT_EQ(reg(kRtcc), 1u);
    EXPECT_EQ(reg(kRtcss) & 0x7FFFu, ss);
}

TEST_F(HibTest, MatchRaisesTheHibernateInterrupt) {
    const uint64_t loadPs = startRtc();
    set(kRtcm0, 2);
    set(kIm, 1);
    // The target is counted from the load, not from now, because the two set() calls above may
    // each spend time waiting for WRC. It stops 1 us before the match, and the next wait ends 1 us
    // after it.
    chip.step(chip.clock.cyclesUntil(loadPs + chip::kPsPerSecond * 2 - 1000000));
    EXPECT_FALSE(chip.nvic.line(43));
    waitPs(2000000);
    EXPECT_TRUE(chip.nvic.line(43));
    EXPECT_EQ(reg(kRis) & 1u, 1u);
}

} // namespace
} // namespace chiptest
