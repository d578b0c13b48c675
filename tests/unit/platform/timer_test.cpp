// General-purpose timer as the interval timer and the time-out use it: 32-bit one-shot up-count.
#include "platform_fixture.h"

#include "hw_access.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "hw_timer.h"
#include "interrupt.h"
#include "timer.h"

namespace {

// Runs the timer tests at 80 MHz, where 80 cycles are one microsecond, so that loads given in
// cycles convert directly to time.
class Timer : public PlatformTest {
protected:
    void SetUp() override {
        // The base class resets the chip, so it has to run before the clock is set or the setting
        // would be lost.
        PlatformTest::SetUp();
        SysCtlClockSet(kClock80MHz);
    }
    // The set-up sequence of the interval timer and the time-out.
    static void oneShotUp(uint32_t base, uint32_t periph, uint32_t load) {
        // The gate comes first, since the host aborts on an access to a gated block; the reset
        // then clears whatever an earlier use left in the registers.
        SysCtlPeripheralEnable(periph);
        SysCtlPeripheralReset(periph);
        TimerConfigure(base, TIMER_CFG_32_BIT_OS_UP);
        TimerControlStall(base, TIMER_A, true);
        TimerLoadSet(base, TIMER_A, load);
        // An up-count runs from the present value to the load, so it must start at 0 for the load
        // to equal the full delay.
        hwWrite32(base + TIMER_O_TAV, 0);
    }
};

TEST_F(Timer, ConfigureWritesModeAndLeavesTheTimerStopped) {
    oneShotUp(TIMER3_BASE, SYSCTL_PERIPH_TIMER3, 1000);
    EXPECT_EQ(reg(TIMER3_BASE + TIMER_O_CFG), 0u);
    // The mask keeps the mode field and the direction bit, leaving the register's other bits out
    // of the comparison.
    EXPECT_EQ(reg(TIMER3_BASE + TIMER_O_TAMR) & 0x13u, TIMER_TAMR_TAMR_1_SHOT | TIMER_TAMR_TACDIR);
    // Compared whole, so TAEN is shown to be clear: configuring and loading must not start the
    // count.
    EXPECT_EQ(reg(TIMER3_BASE + TIMER_O_CTL), TIMER_CTL_TASTALL);
    EXPECT_EQ(TimerLoadGet(TIMER3_BASE, TIMER_A), 1000u);
}

TEST_F(Timer, OneShotUpCountsCyclesAndStopsAtTheLoad) {
    oneShotUp(TIMER3_BASE, SYSCTL_PERIPH_TIMER3, 800000); // 10 ms at 80 MHz
    TimerEnable(TIMER3_BASE, TIMER_A);
    hostAdvanceCycles(400000);
    const uint32_t half = TimerValueGet(TIMER3_BASE, TIMER_A);
    EXPECT_GE(half, 400000u);
    EXPECT_LT(half, 400100u) << "a few cycles of register accesses at most";
    // Passing false asks for the raw status, which shows the time-out even though its interrupt
    // was not enabled in this test.
    EXPECT_EQ(TimerIntStatus(TIMER3_BASE, false) & TIMER_TIMA_TIMEOUT, 0u);

    hostAdvanceCycles(400000);
    EXPECT_TRUE(TimerIntStatus(TIMER3_BASE, false) & TIMER_TIMA_TIMEOUT);
    EXPECT_EQ(reg(TIMER3_BASE + TIMER_O_CTL) & TIMER_CTL_TAEN, 0u) << "one-shot stops itself";
    const uint32_t stopped = TimerValueGet(TIMER3_BASE, TIMER_A);
    hostAdvanceCycles(1000);
    EXPECT_EQ(TimerValueGet(TIMER3_BASE, TIMER_A), stopped);
    TimerIntClear(TIMER3_BASE, TIMER_TIMA_TIMEOUT);
    EXPECT_EQ(TimerIntStatus(TIMER3_BASE, false) & TIMER_TIMA_TIMEOUT, 0u);
}

int expiries;
void onTimeout() {
    // Reads the masked status and clears just those causes. Without the clear the timer would keep
    // its request asserted and the handler would be entered again.
    const uint32_t status = TimerIntStatus(TIMER4_BASE, true);
    TimerIntClear(TIMER4_BASE, status);
    ++expiries;
}

TEST_F(Timer, RegisteredHandlerRunsOnceAtTheTimeout) {
    expiries = 0;
    oneShotUp(TIMER4_BASE, SYSCTL_PERIPH_TIMER4, 40000); // 0.5 ms
    TimerIntRegister(TIMER4_BASE, TIMER_A, onTimeout);
    EXPECT_EQ(hostVector(INT_TIMER4A), onTimeout);
    EXPECT_TRUE(IntIsEnabled(INT_TIMER4A));

    TimerEnable(TIMER4_BASE, TIMER_A);
    TimerIntEnable(TIMER4_BASE, TIMER_TIMA_TIMEOUT);
    hostAdvanceCycles(39000);
    EXPECT_EQ(expiries, 0);
    // The first step stops 1000 cycles short of the load. This one goes on for two more load
    // lengths, so a periodic timer would have fired at least twice.
    hostAdvanceCycles(80000);
    EXPECT_EQ(expiries, 1);

    TimerIntUnregister(TIMER4_BASE, TIMER_A);
    EXPECT_FALSE(IntIsEnabled(INT_TIMER4A));
    EXPECT_EQ(hostVector(INT_TIMER4A), nullptr);
}

TEST_F(Timer, DisabledTimeoutInterruptNeverFires) {
    expiries = 0;
    oneShotUp(TIMER4_BASE, SYSCTL_PERIPH_TIMER4, 40000);
    TimerIntRegister(TIMER4_BASE, TIMER_A, onTimeout);
    TimerEnable(TIMER4_BASE, TIMER_A);
    TimerIntEnable(TIMER4_BASE, TIMER_TIMA_TIMEOUT);
    TimerIntDisable(TIMER4_BASE, TIMER_TIMA_TIMEOUT);
    hostAdvanceCycles(80000);
    EXPECT_EQ(expiries, 0);
    EXPECT_EQ(TimerIntStatus(TIMER4_BASE, true), 0u);
    // The raw flag proves that the time-out did happen; the timer's own mask kept it from the
    // NVIC, where the line is still enabled.
    EXPECT_TRUE(TimerIntStatus(TIMER4_BASE, false) & TIMER_TIMA_TIMEOUT);
}

} // namespace
