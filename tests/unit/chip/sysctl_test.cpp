// Clock tree and PLL lock.
#include "chip_fixture.h"

namespace chiptest {
namespace {

constexpr uint32_t kRcc = kSysCtl + 0x060;
constexpr uint32_t kRcc2 = kSysCtl + 0x070;
constexpr uint32_t kRis = kSysCtl + 0x050;

TEST_F(ChipTest, ResetClockIsPiosc16MHz) {
    EXPECT_EQ(chip.clock.hz(), 16000000u);
    EXPECT_EQ(chip.sysctl.systemClockHz(), 16000000u);
}

TEST_F(ChipTest, PllSetUpGives80MHzOnlyAfterTheLock) {
    wr(kRcc2, rd(kRcc2) | 0x80000800u);
    wr(kRcc, rd(kRcc) & ~0x1u); // MOSC on
    while (!(rd(kRis) & 0x100u)) chip.step(100);
    wr(kRcc, (rd(kRcc) & ~0x7C0u) | (0x15u << 6));
    (void)rd(kRcc2);
    const uint64_t poweredPs = chip.clock.nowPs();
    wr(kRcc2, 0xC1000800u); // the 0xC1000540 set-up's RCC2: PLL powered, DIV400, /5, bypassed
    EXPECT_EQ(rd(kSysCtl + 0x168), 0u);
    EXPECT_EQ(rd(kRis) & 0x40u, 0u);

    // The lock comes kPllLockPs after power-up, not before.
    chip.step(chip.clock.cyclesUntil(poweredPs + chip::SysCtl::kPllLockPs) - 1);
    EXPECT_EQ(rd(kRis) & 0x40u, 0u);
    chip.step(1);
    EXPECT_EQ(rd(kRis) & 0x40u, 0x40u);
    EXPECT_EQ(rd(kSysCtl + 0x168), 1u);
    EXPECT_EQ(chip.clock.nowPs() - poweredPs, chip::SysCtl::kPllLockPs);
    EXPECT_EQ(chip.clock.hz(), 16000000u) << "still bypassed";
    wr(kRcc2, 0xC1000000u);
    EXPECT_EQ(chip.clock.hz(), 80000000u);

    wr(kSysCtl + 0x058, 0x40); // MISC: write one to clear
    EXPECT_EQ(rd(kRis) & 0x40u, 0u);
}

TEST_F(ChipTest, LockRaisesTheSystemControlInterruptWhenUnmasked) {
    wr(kSysCtl + 0x054, 0x40); // IMC.PLLLIM
    wr(kRcc2, 0xC1000810u);    // PLL from the PIOSC, bypassed
    chip.step(16 * 200);
    EXPECT_TRUE(chip.nvic.line(28));
    EXPECT_EQ(rd(kSysCtl + 0x058), 0x40u);
    wr(kSysCtl + 0x058, 0x40);
    EXPECT_FALSE(chip.nvic.line(28));
}

struct ClockCase {
    const char *what;
    uint32_t rcc;
    uint32_t rcc2;
    uint32_t hz;
};

// RCC XTAL 16 MHz = 0x15 << 6 = 0x540; USESYSDIV b22; SYSDIV 26:23; BYPASS b11; OSCSRC 5:4.
const ClockCase kClockCases[] = {
    {"PIOSC, undivided", 0x078E3AD1, 0x07C06810, 16000000},
    {"MOSC bypass, undivided", 0x07802D40, 0x07C06810, 16000000},
    {"MOSC bypass, /4 (SYSDIV 3)", 0x01C02D40, 0x07C06810, 4000000},
    {"PIOSC/4", 0x07802D60, 0x07C06810, 4000000},
    {"RCC PLL, SYSDIV 3: 200/4", 0x01C00540, 0x07C06810, 50000000},
    {"RCC2 PLL, DIV400, v = 4: 400/5", 0x01C00540, 0xC1000000, 80000000},
    {"RCC2 PLL, DIV400, v = 9: 400/10", 0x01C00540, 0xC2400000, 40000000},
    {"RCC2 PLL, no DIV400, SYSDIV2 4: 200/5", 0x01C00540, 0x82000000, 40000000},
    {"RCC2 PLL from PIOSC, v = 4", 0x01C00540, 0xC1000010, 80000000},
    {"RCC2 bypass to PIOSC", 0x01C00540, 0xC1000810, 16000000 / 3},
    {"XTAL says 8 MHz, crystal is 16: PLL runs at 800", 0x01C00380, 0xC2400000, 80000000},
};

TEST_F(ChipTest, SystemClockFollowsRccAndRcc2) {
    for (const ClockCase &c : kClockCases) {
        chip.sysctl.reset();
        // As a driver must: the crystal powered up first, the PLL bypassed until it has locked,
        // an access between the RCC and RCC2 writes.
        wr(kRcc, 0x078E3AD0);
        while (!(rd(kRis) & 0x100u)) chip.step(100);
        wr(kRcc, c.rcc | 0x800u);
        (void)rd(kRcc2);
        wr(kRcc2, c.rcc2 | 0x800u);
        chip.step(16 * 1000); // past any PLL lock
        wr(kRcc, c.rcc);
        (void)rd(kRcc2);
        wr(kRcc2, c.rcc2);
        EXPECT_EQ(chip.clock.hz(), c.hz) << c.what;
    }
}

TEST_F(ChipTest, PoweringThePllDownDropsTheLockAndTheClock) {
    run80MHz();
    ASSERT_EQ(chip.clock.hz(), 80000000u);
    wr(kRcc2, 0xC1002800u); // PWRDN2, bypassed
    EXPECT_EQ(rd(kSysCtl + 0x168), 0u);
    EXPECT_EQ(chip.clock.hz(), 16000000u) << "back on the oscillator, undivided (USESYSDIV clear)";
}

TEST_F(ChipTest, DeviceIdentifiesTheBlizzardClass) {
    EXPECT_EQ((rd(kSysCtl + 0x000) >> 16) & 0xFFu, 0x05u);
    EXPECT_EQ((rd(kSysCtl + 0x004) >> 16) & 0xFFu, 0x04u); // LM4F120H5QR part number
}

} // namespace
} // namespace chiptest
