// Hibernation RTC as the time stamps use it. The host aborts on any hibernation write made before
// the previous one completed, so every test here also checks the WRC handshake.
#include "platform_fixture.h"

#include "hibernate.h"
#include "hw_hibernate.h"
#include "hw_memmap.h"

namespace {

class Rtc : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        SysCtlClockSet(kClock80MHz);
        HibernateEnableExpClk(SysCtlClockGet());
        HibernateClockSelect(HIBERNATE_CLOCK_SEL_RAW);
        HibernateRTCEnable();
        HibernateRTCSet(0);
    }
};

TEST_F(Rtc, StartsAtZeroAndCountsSecondsAndSubSeconds) {
    EXPECT_EQ(reg(HIB_BASE + HIB_O_CTL) & (HIB_CTL_CLK32EN | HIB_CTL_RTCEN),
              HIB_CTL_CLK32EN | HIB_CTL_RTCEN);
    EXPECT_EQ(HibernateRTCGet(), 0u);
    EXPECT_LT(HibernateRTCSSGet(), 8u) << "the load cleared the sub-seconds";

    hostAdvanceSeconds(1.5);
    EXPECT_EQ(HibernateRTCGet(), 1u);
    EXPECT_NEAR(double(HibernateRTCSSGet()), 16384.0, 8.0);
}

TEST_F(Rtc, SetLoadsTheSecondsAtOnce) {
    hostAdvanceSeconds(2.25);
    HibernateRTCSet(100);
    EXPECT_EQ(HibernateRTCGet(), 100u);
    EXPECT_LT(HibernateRTCSSGet(), 8u);
    HibernateRTCSet(7);
    EXPECT_EQ(HibernateRTCGet(), 7u) << "back-to-back writes both land";
}

TEST_F(Rtc, DisableStopsTheCount) {
    hostAdvanceSeconds(1.0);
    HibernateRTCDisable();
    const uint32_t s = HibernateRTCGet();
    hostAdvanceSeconds(2.0);
    EXPECT_EQ(HibernateRTCGet(), s);
    EXPECT_EQ(hostChip().hib.ignoredWrites(), 0u);
}

} // namespace
