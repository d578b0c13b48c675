// The loop's one-second poll: it counts idle passes, calibrates the count against the real-time
// clock once, then corrects it at the end of every counted period.
#include <gtest/gtest.h>

#include <vector>

#include "host_board.h"
#include "sysctl.h"
#include "utils/timestamp.h"

extern int cal, n, loopCnt;
extern float lTime;
unsigned char pollDelay(float delay);

namespace {

class PollDelay : public ::testing::Test {
protected:
    void SetUp() override {
        hostReset();
        SysCtlClockSet(SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);
        isInitialized = false;
        initRTC(); // the time stamps count from here (after the crystal's start-up)
        rtcStart = hostChip().clock.seconds();
        cal = 2;
        n = 0;
        loopCnt = 0;
        lTime = 0.0f;
    }

    // Calls pollDelay once per pass of `passCycles` for `seconds`; the times of the ticks. A pass
    // made while the count is being measured costs `calibrationCycles` instead (0: the same), as
    // in the image, where such a pass also reads the clock.
    std::vector<double> ticks(double seconds, uint64_t passCycles, uint64_t calibrationCycles = 0) {
        std::vector<double> out;
        while (hostChip().clock.seconds() < seconds) {
            hostAdvanceCycles(cal == 1 && calibrationCycles ? calibrationCycles : passCycles);
            if (pollDelay(1.0f)) out.push_back(hostChip().clock.seconds());
        }
        return out;
    }
    double rtcStart = 0.0;
};

// With a steady loop rate: one second of calibration, then a counted period measured from the
// calibration start (about 2 s: percent -1, damped to -0.5, the count halves), then 0.5, 0.75,
// 0.9375 ... settling at 1 s.
TEST_F(PollDelay, SteadyLoopTicksAfterTwoSecondsThenConverges) {
    std::vector<double> t = ticks(12.0, 8000); // 100 us a pass at 80 MHz
    ASSERT_GE(t.size(), 8u);
    const double start = rtcStart + 100e-6; // the first call comes after the first pass
    const double expected[] = {2.0, 0.5, 0.75, 0.9375};
    EXPECT_NEAR(t[0] - start, expected[0], 0.01);
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(t[size_t(k)] - t[size_t(k) - 1], expected[k], 0.01) << "tick " << k;
    EXPECT_NEAR(t.back() - t[t.size() - 2], 1.0, 0.01);
}

// The counting rule itself, with the clock held still between the reads: the calibration period
// counts every call from the first to the one that sees the period end, and a counted period of
// loopCnt ends on the call after the loopCnt-th. A period that took exactly `delay` keeps the
// count.
TEST_F(PollDelay, CountedPeriodEndsOnTheCallAfterTheCount) {
    // Calls at 0, 0.3, 0.6, 0.9 and 1.2 s: the fifth sees the second of calibration ended.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(pollDelay(1.0f), 0) << "calibration call " << k;
        hostAdvanceSeconds(0.3);
    }
    EXPECT_EQ(cal, 0);
    EXPECT_EQ(loopCnt, 5);
    EXPECT_EQ(n, 0);

    for (int count : {1, 2, 7}) {
        SCOPED_TRACE(count);
        loopCnt = count;
        n = 0;
        lTime = getTimeStamp();
        for (int k = 1; k <= count; ++k) EXPECT_EQ(pollDelay(1.0f), 0) << "call " << k;
        hostAdvanceSeconds(1.0);
        EXPECT_EQ(pollDelay(1.0f), 1) << "call " << count + 1;
        EXPECT_EQ(loopCnt, count);
        EXPECT_EQ(n, 0);
    }
}

// The image's law: a calibration pass (the clock read on every pass) costs about twice a counted
// pass, so the first counted period is about 0.45 s and the first tick comes about 1.45 s after
// the first call; from there each correction follows from the period before: 0.25, 0.32 (the
// error just beyond 75 %, damped), 0.53, 0.78, 0.95 s ... settling at 1 s. These are the intervals
// the navigation image prints its first status lines at.
TEST_F(PollDelay, CalibrationPassesCostingMoreGiveTheImagesFirstTicks) {
    std::vector<double> t = ticks(14.0, 7200, 16000); // 90 us a counted pass, 200 us calibrating
    ASSERT_GE(t.size(), 10u);
    const double start = rtcStart + 90e-6; // the first call comes after one counted pass
    const double expected[] = {1.45, 0.2475, 0.3176, 0.5343, 0.7831, 0.9529};
    EXPECT_NEAR(t[0] - start, expected[0], 0.005);
    for (int k = 1; k < 6; ++k) EXPECT_NEAR(t[size_t(k)] - t[size_t(k) - 1], expected[k], 0.005) << "tick " << k;
    EXPECT_NEAR(t.back() - t[t.size() - 2], 1.0, 0.01);
}

// A long gap without calls (a backlog of packets) makes the correction larger than the count; the
// count stays at least one and the poll recovers instead of ending a period on every call.
TEST_F(PollDelay, LongGapKeepsTheCountPositiveAndRecovers) {
    ticks(6.0, 8000);
    ASSERT_EQ(cal, 0);
    hostAdvanceSeconds(5.0); // the loop was busy for 5 s
    while (!pollDelay(1.0f)) hostAdvanceCycles(8000);
    EXPECT_GE(loopCnt, 1);
    std::vector<double> t = ticks(hostChip().clock.seconds() + 15.0, 8000);
    ASSERT_GE(t.size(), 3u);
    EXPECT_NEAR(t.back() - t[t.size() - 2], 1.0, 0.02);
    EXPECT_GT(loopCnt, 1000);
}

} // namespace
