// RTC time stamps through the hibernation driver and the chip model's real-time clock.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <regex>
#include <string>

#include "board_fixture.h"
#include "hibernate.h"
#include "utils/timestamp.h"

namespace {

// Half a second per 16384 counts would be exact; the module's factor is the float nearest
// 3.0518e-05, which reads up to 1.4e-5 s high at the end of a second.
constexpr double kFactorSlack = 2e-5;
constexpr double kTick = 1.0 / 32768.0;

class TimeStamps : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        isInitialized = false; // the module outlives the previous test's chip
        timeStampAlloc = malloc;
    }
    void TearDown() override { timeStampAlloc = malloc; }
    // The model's own clock reading, in seconds.
    double rtcNow() { return hostChip().hib.seconds() + hostChip().hib.subSeconds() * kTick; }
};

TEST_F(TimeStamps, FirstTimeStampStartsTheClockAtZero) {
    hostAdvanceSeconds(1.0); // the clock is not running yet: nothing counts
    float t0 = getTimeStamp();
    EXPECT_TRUE(isInitialized);
    EXPECT_GE(t0, 0.0f);
    EXPECT_LT(t0, 0.001f);
    hostAdvanceSeconds(2.5);
    EXPECT_NEAR(getTimeStamp(), t0 + 2.5, 0.001);
}

// A crystal slower than the 3 s the bring-up waits: said on the console, the time stamps are 0
// meanwhile (no hang, not marked initialised), and the count starts at 0 s once it runs.
TEST_F(TimeStamps, SlowCrystalIsReportedAndTheClockStartsWhenItRuns) {
    hostChip().hib.setCrystalStartPs(5 * chip::kPsPerSecond);
    const double t0 = hostChip().clock.seconds();
    initRTC();
    EXPECT_NEAR(hostChip().clock.seconds() - t0, 3.0, 0.05) << "the wait is bounded";
    EXPECT_FALSE(isInitialized);
    EXPECT_EQ(hostDrainUart(0),
              "initRTC(): Error - 32.768 kHz oscillator not running after 3 s, time stamps stay 0 until it starts\r\n");
    EXPECT_EQ(getTimeStamp(), 0.0f);
    hostAdvanceSeconds(1.0);
    EXPECT_EQ(getTimeStamp(), 0.0f);
    EXPECT_FALSE(isInitialized);
    hostAdvanceSeconds(1.5); // the crystal has started
    EXPECT_LT(getTimeStamp(), 0.001f);
    EXPECT_TRUE(isInitialized);
    EXPECT_EQ(hostDrainUart(0), "initRTC(): 32.768 kHz oscillator running, time stamps count from now\r\n");
    hostAdvanceSeconds(2.0);
    EXPECT_NEAR(getTimeStamp(), 2.0, 0.001);
}

TEST_F(TimeStamps, CrystalThatNeverStartsLeavesTheTimeStampsAtZero) {
    hostChip().hib.setCrystalStartPs(chip::kNever);
    EXPECT_EQ(getTimeStamp(), 0.0f) << "the first time stamp starts the clock, and reports";
    EXPECT_NE(hostDrainUart(0).find("not running after 3 s"), std::string::npos);
    const uint64_t c0 = hostChip().clock.cycles();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(getTimeStamp(), 0.0f);
    EXPECT_LT(hostChip().clock.cycles() - c0, 100u * 20u) << "later calls do not wait again";
    EXPECT_EQ(hostDrainUart(0), "");
}

TEST_F(TimeStamps, SecondInitRTCSetsTheClockBackToZero) {
    initRTC();
    hostAdvanceSeconds(3.0);
    float before = getTimeStamp();
    EXPECT_NEAR(before, 3.0, 0.001);
    initRTC();
    float after = getTimeStamp();
    EXPECT_LT(after, before);
    EXPECT_LT(after, 0.001f);
}

// With every register access made slow, the seconds counter steps between the sub-second read
// and the seconds read at some phase of the sweep. The stamp must never run ahead of the clock
// (a carry read the naive way gives the new second with the old, nearly full sub-seconds).
TEST_F(TimeStamps, CarryBetweenTheReadsDoesNotAddASecond) {
    initRTC();
    hostAdvanceSeconds(0.99);
    hostSetAccessCycles(4000); // 50 us per register access at 80 MHz
    for (int step = 0; step < 3000; step++) {
        double before = rtcNow();
        float t = getTimeStamp();
        double after = rtcNow();
        ASSERT_GE(t, before - kTick - 1e-6) << "step " << step;
        ASSERT_LE(t, after + kFactorSlack) << "step " << step << ": read ahead of the clock";
        hostAdvanceCycles(577); // 7.2 us: a different phase against the second on each step
    }
    EXPECT_GT(rtcNow(), 1.01) << "the sweep must cross a second boundary";
}

struct TextCase {
    float seconds;
    const char *expected;
};

TEST(TimeStampText, TwelveDecimalsCutAt19Characters) {
    const TextCase cases[] = {
        {2.5f, "2.500000000000"},
        {12345.5f, "12345.500000000000"},    // 18 characters
        {0.0f, "0.000000000000"},
        {999999.5f, "999999.500000000000"},  // 19: the largest that fits whole
        {1000000.0f, "1000000.00000000000"}, // would need 20
        {FLT_MAX, "3402823466385288598"},
    };
    for (const TextCase &c : cases) {
        char text[kTimeStampTextSize];
        formatTimeStamp(text, sizeof text, c.seconds);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST_F(TimeStamps, PrintTimeStampShowsTheClock) {
    initRTC();
    HibernateRTCSet(12345);
    hostAdvanceSeconds(0.25);
    printTimeStamp(1);
    EXPECT_TRUE(std::regex_match(console(), std::regex(R"(12345\.2[0-9]{11}\r\n)")));
    printTimeStamp(0);
    EXPECT_TRUE(std::regex_match(console(), std::regex(R"(12345\.2[0-9]{11})")));
}

size_t requested;
void *recordingAlloc(size_t size) {
    requested = size;
    return malloc(size);
}
void *failingAlloc(size_t size) {
    requested = size;
    return nullptr;
}

TEST_F(TimeStamps, TimeStampStringIsANewTwentyByteText) {
    initRTC();
    hostAdvanceSeconds(2.0);
    timeStampAlloc = recordingAlloc;
    unsigned char *text = getTimeStampString();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(requested, 20u);
    EXPECT_TRUE(std::regex_match(reinterpret_cast<char *>(text), std::regex(R"(2\.0[0-9]{11})")));
    free(text);
}

TEST_F(TimeStamps, TimeStampStringIsNullWhenTheHeapIsFull) {
    timeStampAlloc = failingAlloc;
    EXPECT_EQ(getTimeStampString(), nullptr);
    EXPECT_EQ(requested, 20u);
}

} // namespace
