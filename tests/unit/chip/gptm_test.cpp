// General-purpose timer, 32-bit one-shot and periodic.
#include "chip_fixture.h"

namespace chiptest {
namespace {

constexpr uint32_t kCfg = 0x000, kTamr = 0x004, kCtl = 0x00C, kImr = 0x018, kRis = 0x01C,
                   kMis = 0x020, kIcr = 0x024, kTailr = 0x028, kTar = 0x048, kTav = 0x050;
constexpr uint32_t kTimer3 = 0x40033000;

class GptmTest : public ChipTest {
protected:
    // The clock tree comes up first, so every step in these tests is one 80 MHz cycle. clockAll
    // then opens the gates, timer 3 among them, and steps three cycles before a timer register is
    // touched.
    void SetUp() override {
        run80MHz();
        clockAll();
    }
    uint32_t reg(uint32_t off) { return rd(kTimer3 + off); }
    void set(uint32_t off, uint32_t v) { wr(kTimer3 + off, v); }
    // The interval timer's set-up: 32-bit, one-shot, counting up, full load, count from 0.
    void oneShotUp(uint32_t load) {
        set(kCtl, 0);
        set(kCfg, 0);
        set(kTamr, 0x11);
        set(kCtl, 0x2); // TASTALL
        set(kTailr, load);
        set(kTav, 0);
    }
};

TEST_F(GptmTest, UpCountingOneShotTimesOutAtTheLoadValue) {
    oneShotUp(1000);
    set(kImr, 1);
    set(kCtl, 0x3);
    // One cycle short of the load of 1000, TAR shows 999 and nothing is raised. The next single
    // step brings the time-out, which pins the boundary to the exact cycle.
    chip.step(999);
    EXPECT_EQ(reg(kTar), 999u);
    EXPECT_EQ(reg(kRis), 0u);
    chip.step(1);
    EXPECT_EQ(reg(kRis), 1u);
    EXPECT_EQ(reg(kMis), 1u);
    EXPECT_TRUE(chip.nvic.line(35)); // timer 3A
    EXPECT_EQ(reg(kCtl) & 1u, 0u) << "one-shot clears TAEN";
    EXPECT_EQ(reg(kTar), 0u);
    chip.step(5000);
    EXPECT_EQ(reg(kTar), 0u) << "stopped";
    set(kIcr, 1);
    EXPECT_EQ(reg(kRis), 0u);
    EXPECT_FALSE(chip.nvic.line(35));
}

TEST_F(GptmTest, CountIsReadLazilyAndStopsWhenDisabled) {
    // The full 32-bit load puts the time-out about 53 s away at 80 MHz, so it cannot disturb the
    // count checked here.
    oneShotUp(0xFFFFFFFF);
    set(kCtl, 0x3);
    chip.step(800000); // 10 ms at 80 MHz
    EXPECT_EQ(reg(kTar), 800000u);
    EXPECT_EQ(reg(kTav), 800000u);
    set(kCtl, 0x2);
    chip.step(1000);
    EXPECT_EQ(reg(kTar), 800000u);
    // A stopped timer must not keep an event on the timeline, or stepping would go on stopping for
    // it.
    EXPECT_EQ(chip.timer(3).nextEventPs(), chip::kNever);
}

TEST_F(GptmTest, CounterWritesRestartTheCount) {
    oneShotUp(0xFFFFFFFF);
    set(kCtl, 0x3);
    // These 500 cycles are discarded by the TAV write: counting resumes from 100, so 50 more
    // cycles give 150.
    chip.step(500);
    set(kTav, 100); // while running
    chip.step(50);
    EXPECT_EQ(reg(kTav), 150u);
    set(kTav, 0);
    EXPECT_EQ(reg(kTar), 0u);
}

TEST_F(GptmTest, TimeOutIsAnEventOnTheChipTimeline) {
    oneShotUp(80000000 / 2); // 0.5 s
    set(kCtl, 0x3);
    // A load of 40000000 cycles at 80 MHz is half a second. The equality also needs the timer to
    // be the earliest event of the whole chip.
    EXPECT_EQ(chip.nextEventPs(), chip.clock.nowPs() + chip::kPsPerSecond / 2);
    EXPECT_EQ(chip.cyclesToNextEvent(), 40000000u);
}

TEST_F(GptmTest, PeriodicDownCounterReloadsAndRunsOn) {
    set(kCtl, 0);
    set(kTamr, 0x02); // periodic, down
    set(kTailr, 100);
    // With the timer stopped, a load write shows in TAR at once, so the countdown starts from 100.
    EXPECT_EQ(reg(kTar), 100u);
    set(kCtl, 1);
    chip.step(100);
    EXPECT_EQ(reg(kRis), 1u);
    EXPECT_EQ(reg(kCtl) & 1u, 1u);
    set(kIcr, 1);
    // The period is exactly 100 cycles: 40 cycles after the first time-out the count is 60, and 60
    // more bring the second one, 200 cycles after the start.
    chip.step(40);
    EXPECT_EQ(reg(kTar), 60u);
    chip.step(60);
    EXPECT_EQ(reg(kRis), 1u);
}

TEST_F(GptmTest, MisuseIsReported) {
    expectFaults = true;
    set(kTar, 5); // TAR is read-only
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].what.find("read-only"), std::string::npos);
    set(kCfg, 4); // 16-bit split: not modelled
    // The list accumulates, so 2 means one new fault after the TAR write.
    EXPECT_EQ(faults.size(), 2u);
}

} // namespace
} // namespace chiptest
