// Interval timer, time metrics, one-shot time-out, and the start-up constants.
#include <regex>
#include <sstream>

#include "host_board.h"
#include "hw_memmap.h"
#include "hw_sysctl.h"
#include "hw_timer.h"
#include "link_harness.h"
#include "sysctl.h"
#include "timer.h"
#include "timer/CIntervalTimer.h"
#include "timer/CTimeMetrics.h"
#include "timer/CTimeout.h"
#include "utils/timestamp.h"

namespace {

class LinkTimers : public LinkBoard {};

// Splits console text at newlines; a final newline adds no empty entry, and empty text gives an
// empty vector.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

class MetricsProbe : public CTimeMetrics {
public:
    void dropTimer() {
        delete iTimer; // as a failed allocation leaves it
        iTimer = nullptr;
    }
    float accumulated() const { return accumulatedTime; }
};

// Shared by the time-out tests, so each case sets it back to 0 before it registers countCall.
int calls = 0;
void countCall() { calls++; }

} // namespace

TEST_F(LinkTimers, IntervalTimerOutsideZeroToFiveTouchesNoHardware) {
    // The two values just outside the supported range, one on each side.
    for (int n : {-1, 6}) {
        CIntervalTimer t(n);
        t.start();
        EXPECT_EQ(t.stop(), 0.0f);
        EXPECT_EQ(hwRead32(SYSCTL_BASE + SYSCTL_O_RCGCTIMER), 0u) << n;
    }
}

TEST_F(LinkTimers, IntervalTimerCountsSystemClockCycles) {
    CIntervalTimer t(3);
    // The constructor alone has switched on the clock of timer 3 and configured it; start() has
    // not run yet.
    EXPECT_EQ(hwRead32(SYSCTL_BASE + SYSCTL_O_RCGCTIMER), SYSCTL_RCGCTIMER_R3);
    EXPECT_EQ(hwRead32(TIMER3_BASE + TIMER_O_CFG), 0u) << "32-bit";
    EXPECT_EQ(hwRead32(TIMER3_BASE + TIMER_O_TAMR) & (TIMER_TAMR_TAMR | TIMER_TAMR_TACDIR),
              TIMER_TAMR_TAMR_1_SHOT | TIMER_TAMR_TACDIR);
    EXPECT_NE(hwRead32(TIMER3_BASE + TIMER_O_CTL) & TIMER_CTL_TASTALL, 0u);

    t.start();
    hostAdvanceSeconds(0.010);
    EXPECT_NEAR(t.stop(), 0.010f, 1e-6f) << "800000 counts at 80 MHz";

    t.start();
    hostAdvanceSeconds(0.005);
    // Without the restart the next stop would read 0.005 + 0.002 = 0.007 s.
    t.start(); // restarts from 0
    hostAdvanceSeconds(0.002);
    EXPECT_NEAR(t.stop(), 0.002f, 1e-6f);
    hostAdvanceSeconds(0.003);
    EXPECT_NEAR(t.stop(), 0.002f, 1e-6f) << "stopped: the count no longer moves";
}

TEST_F(LinkTimers, MetricsPrintEachIntervalAndReportOncePerSecond) {
    for (bool show : {true, false}) {
        SCOPED_TRACE(show);
        // Run by hand to give each pass a fresh board; the framework's own pair surrounds only the
        // whole test.
        TearDown();
        SetUp();
        initRTC();
        MetricsProbe m;
        auto interval = [&](double s) {
            m.start();
            hostAdvanceSeconds(s);
            m.stop(show);
        };
        interval(0.1);
        interval(0.1);
        // 0.1 + 0.1 + 0.8 = 1.0 s, so the next interval runs from about 1.0 to 1.25 s and its stop
        // falls in a new second.
        hostAdvanceSeconds(0.8);
        interval(0.25); // first stop in second 1: the report
        std::vector<std::string> out = lines(console());
        // The first three lines come either way; show adds only the fourth. The assertion is fatal
        // because the lines are indexed below.
        ASSERT_EQ(out.size(), show ? 4u : 3u) << console();
        EXPECT_EQ(out[0], "0.100000");
        EXPECT_EQ(out[1], "0.100000");
        EXPECT_TRUE(std::regex_match(out[2], std::regex("1\\.[0-9]{12}"))) << out[2];
        if (show) {
            // The sum is 0.1 + 0.1: neither the idle 0.8 s nor the 0.25 s interval that triggered
            // the report is in it.
            EXPECT_EQ(out[3], " %0.200000");
        }
        EXPECT_NEAR(m.accumulated(), 0.25f, 1e-6f) << "the reporting interval starts the next sum";
    }
}

TEST_F(LinkTimers, MetricsWithoutTheirTimerDoNothing) {
    MetricsProbe m;
    m.dropTimer();
    m.start();
    hostAdvanceSeconds(1.5);
    m.stop(true);
    EXPECT_EQ(console(), "");
    EXPECT_EQ(m.accumulated(), 0.0f);
}

TEST_F(LinkTimers, TimeoutCallsBackOnceAndDisableCancels) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        TearDown();
        SetUp();
        calls = 0;
        // Goes out of scope at the end of each pass, before the next pass resets the board and
        // constructs another.
        CTimeout t(2, true);
        t.registerCallback(countCall);
        t.setTime(0.5f);
        hostAdvanceSeconds(0.4);
        EXPECT_EQ(calls, 0);
        if (cancel) {
            t.disable();
        }
        // 0.4 + 0.2 = 0.6 s, now past the 0.5 s deadline.
        hostAdvanceSeconds(0.2);
        EXPECT_EQ(calls, cancel ? 0 : 1);
        hostAdvanceSeconds(2.0);
        EXPECT_EQ(calls, cancel ? 0 : 1) << "one-shot";
        // setTime alone arms it again, after an expiry or a disable; the callback stays
        // registered. The count goes from 1 to 2, or from 0 to 1 in the cancelled case.
        t.setTime(0.1f);
        hostAdvanceSeconds(0.2);
        EXPECT_EQ(calls, cancel ? 1 : 2) << "re-armed from any state";
    }
}

// One time-out per module: every construction after the first is refused and changes nothing -
// not the first one's timer, not its callback, whether or not either installs the handler.
TEST_F(LinkTimers, EveryTimeoutAfterTheFirstIsRefusedAndChangesNothing) {
    const std::string refused =
        "CTimeout::CTimeout(): Error - Only one Timeout Timer Instance Allowed, aborting...\n";
    struct {
        bool firstInstalls, secondInstalls;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.firstInstalls) + std::to_string(c.secondInstalls));
        TearDown();
        SetUp();
        calls = 0;
        CTimeout first(2, c.firstInstalls);
        first.registerCallback(countCall);
        // Asks for a different timer from the first, so any set-up done before the refusal would
        // show as an extra bit in the clock register, which is compared whole below.
        CTimeout second(4, c.secondInstalls);
        EXPECT_EQ(console(), refused);
        EXPECT_EQ(hwRead32(SYSCTL_BASE + SYSCTL_O_RCGCTIMER), SYSCTL_RCGCTIMER_R2)
            << "a refused construction leaves the timers alone";
        // The expiry reaches the callback through the interrupt handler, so it is checked only
        // where the first instance installed one.
        if (c.firstInstalls) {
            first.setTime(0.1f);
            hostAdvanceSeconds(0.2);
            EXPECT_EQ(calls, 1) << "timer 2 and the first instance's callback survive the refusal";
        }
    }
    TearDown();
    SetUp();
    // All three objects live together: the bad one must not block the good one, and the refusal of
    // the third shows that the good one did take the single place.
    CTimeout bad(7, true);
    CTimeout good(1, true);
    EXPECT_EQ(console(), "") << "an unsupported timer configures nothing and takes no guard";
    CTimeout third(2, false);
    EXPECT_EQ(console(), refused);
}

// Needs no board, and compares exactly: these must be the very float values, not near ones.
TEST(LinkStartup, AngleConstantsAreSetBeforeMain) {
    EXPECT_EQ(RADPERDEG, 0.0174532924f);
    EXPECT_EQ(DEGPERRAD, 57.2957802f);
}

TEST_F(LinkTimers, Timer4HandlerPrintsTheTimeStamp) {
    // Someone arms Timer 4A's time-out (nothing in the system does).
    SysCtlPeripheralEnable(SYSCTL_PERIPH_TIMER4);
    TimerConfigure(TIMER4_BASE, TIMER_CFG_32_BIT_OS_UP);
    // 1000 cycles are 12.5 us at 80 MHz, so the one-shot has long expired when the 0.25 s below
    // are over.
    TimerLoadSet(TIMER4_BASE, TIMER_A, 1000);
    TimerIntEnable(TIMER4_BASE, TIMER_TIMA_TIMEOUT);
    TimerEnable(TIMER4_BASE, TIMER_A);
    initRTC();
    hostAdvanceSeconds(0.25);
    // The masked status must be pending before the handler is called by hand, or the cleared
    // status after it would prove nothing.
    ASSERT_EQ(TimerIntStatus(TIMER4_BASE, true), TIMER_TIMA_TIMEOUT);
    timerISR();
    EXPECT_EQ(TimerIntStatus(TIMER4_BASE, true), 0u) << "the causes it found are cleared";
    std::vector<std::string> out = lines(console());
    ASSERT_EQ(out.size(), 1u);
    // The difference matches the 0.25 s advanced since initRTC; the last four digits are left
    // open.
    EXPECT_TRUE(std::regex_match(out[0], std::regex("#4 diff=0\\.25[0-9]{4}"))) << out[0];
}
