// The part's bring-up and reprogramming rules: each misuse the silicon answers by misbehaving is
// reported as a warning, and the model misbehaves the same way (a write ignored, a line idle).
#include "chip_fixture.h"

namespace chiptest {
namespace {

constexpr uint32_t kRcc = kSysCtl + 0x060, kRcc2 = kSysCtl + 0x070, kRis = kSysCtl + 0x050;
constexpr uint32_t kHibCtl = kHib + 0x010, kHibRtcld = kHib + 0x00C, kHibData = kHib + 0x030;
constexpr uint32_t kWrc = 0x80000000u, kClk32en = 0x40u, kRtcen = 0x1u;
constexpr uint32_t kGpioB = 0x40005000u;

class Rules : public ChipTest {
protected:
    Rules() { expectFaults = true; }
    // Texts of the reports so far, and whether one contains `what`.
    bool reported(const std::string &what) const {
        for (const Fault &f : faults)
            if (f.what.find(what) != std::string::npos) return true;
        return false;
    }
    void waitPs(uint64_t ps) { chip.step(chip.clock.cyclesUntil(chip.clock.nowPs() + ps)); }
    // Polls every 800 cycles, 50 us at 16 MHz, and has no limit: it would never return if WRC
    // stayed clear.
    void waitHibWrc() {
        while (!(rd(kHibCtl) & kWrc)) chip.step(800);
    }
};

// --- system control ---

TEST_F(Rules, Rcc2RightAfterRccIsReportedAndAnAccessBetweenIsNot) {
    wr(kRcc, rd(kRcc) | 0x800u);
    wr(kRcc2, rd(kRcc2) | 0x80000800u); // the read of RCC2 comes between: fine
    EXPECT_TRUE(faults.empty());
    wr(kRcc, rd(kRcc));
    // The RCC2 value is spelled out in constants because a read-modify-write would put a read
    // between the two writes and hide the misuse.
    wr(kRcc2, 0x80000800u | 0x07C06810u);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].what.find("RCC2 written right after RCC"), std::string::npos) << faults[0].what;
}

// A debugger looking at the registers is no access between the two writes.
TEST_F(Rules, DebuggerPeekBetweenRccAndRcc2ChangesNothing) {
    uint32_t v = 0;
    wr(kRcc, rd(kRcc));
    ASSERT_TRUE(chip.bus.peek(kRcc2, 4, v));
    wr(kRcc2, 0x80000800u | 0x07C06810u);
    EXPECT_TRUE(reported("RCC2 written right after RCC"));
}

TEST_F(Rules, CrystalSelectedBeforeItHasPoweredUpIsReportedAndGivesNoClock) {
    wr(kRcc2, rd(kRcc2) | 0x80000800u);                              // RCC2 in charge, bypassed
    // Mask 0x7C1 clears the crystal field in bits 6 to 10 and the oscillator-disable bit 0; 0x15
    // then goes into the field as 0x540.
    wr(kRcc, (rd(kRcc) & ~0x7C1u) | (0x15u << 6));                   // MOSC on, XTAL 16 MHz
    (void)rd(kRcc2);
    wr(kRcc2, (rd(kRcc2) & ~0x70u));                                 // OSCSRC2 = MOSC at once
    EXPECT_TRUE(reported("main oscillator selected before it has powered up")) << faults.size();
    EXPECT_EQ(chip.clock.hz(), 16000000u) << "no crystal clock yet: the previous clock stays";
    faults.clear();
    while (!(rd(kRis) & 0x100u)) chip.step(100); // MOSCPUPRIS
    EXPECT_EQ(chip.clock.hz(), 16000000u);       // the crystal is 16 MHz too, now really running
    EXPECT_TRUE(faults.empty());
}

TEST_F(Rules, BypassClearedBeforeTheLockIsReportedAndTheCoreStaysOnTheOscillator) {
    // Bits 28 to 22 hold 4, which divides by 5: 400 MHz / 5 = 80 MHz. The next write differs only
    // in bit 11, the bypass.
    wr(kRcc2, 0xC1000810u); // PLL from the PIOSC, powered, bypassed
    wr(kRcc2, 0xC1000010u); // bypass off at once, before the lock
    EXPECT_TRUE(reported("PLL bypass cleared before the PLL has locked"));
    EXPECT_EQ(chip.clock.hz(), 16000000u) << "never 80 MHz from an unlocked PLL";
    chip.step(16 * 200);
    EXPECT_EQ(chip.clock.hz(), 80000000u) << "the lock comes; from then on the PLL clock";
}

// --- hibernation module ---

TEST_F(Rules, HibernationWritesBeforeClk32enAreIgnoredAndReported) {
    const struct {
        uint32_t addr;
        uint32_t value;
    } cases[] = {{kHibCtl, kRtcen}, {kHibRtcld, 1234}, {kHibData, 0x55}};
    for (const auto &c : cases) {
        faults.clear();
        wr(c.addr, c.value);
        EXPECT_TRUE(reported("written before CTL.CLK32EN")) << std::hex << c.addr;
    }
    EXPECT_EQ(rd(kHibCtl) & kRtcen, 0u);
    EXPECT_EQ(rd(kHibData), 0u);
    // RTCLD is not read back, so this count is what shows that its write was dropped too.
    EXPECT_EQ(chip.hib.ignoredWrites(), 3u);
}

TEST_F(Rules, WriteCompleteWaitsForTheCrystalAndWritesBeforeItAreIgnored) {
    chip.hib.setCrystalStartPs(400 * chip::kPsPerSecond / 1000); // a slow crystal: 400 ms
    wr(kHibCtl, kClk32en);
    // Time runs from the enabling write, and the ignored write below must not restart it: 400 ms
    // for the crystal plus 92 us for the write itself.
    const uint64_t t0 = chip.clock.nowPs();
    waitPs(chip::kPsPerSecond / 1000); // 1 ms, a write's completion many times over
    EXPECT_EQ(rd(kHibCtl) & kWrc, 0u);
    wr(kHibCtl, kClk32en | kRtcen); // lost
    EXPECT_TRUE(reported("the 32.768 kHz oscillator has not started yet"));
    waitHibWrc();
    // Polling starts at 1 ms and goes on in 50 us steps, so WRC is first seen at 400.100 ms, 8 us
    // after the expected 400.092 ms and inside the 10 us tolerance. A coarser poll could fail
    // here.
    EXPECT_NEAR(double(chip.clock.nowPs() - t0) * 1e-12, 0.4 + 92e-6, 1e-5);
    EXPECT_FALSE(chip.hib.counting());
    faults.clear();
    wr(kHibCtl, kClk32en | kRtcen);
    waitHibWrc();
    EXPECT_TRUE(chip.hib.counting());
    EXPECT_TRUE(faults.empty());
}

TEST_F(Rules, CrystalThatNeverStartsKeepsWriteCompleteClear) {
    chip.hib.setCrystalStartPs(chip::kNever);
    wr(kHibCtl, kClk32en);
    // A fixed wait is used instead of waitHibWrc, whose loop would never end here.
    waitPs(2 * chip::kPsPerSecond);
    EXPECT_EQ(rd(kHibCtl) & kWrc, 0u);
    EXPECT_EQ(chip.hib.nextEventPs(), chip::kNever);
}

// --- UART ---

class UartRules : public Rules {
protected:
    // Everything is set while CTL is 0, as writes to an enabled UART are reported. 80 MHz / (16 *
    // 921600) = 5.425, hence 5 and, for the fraction, 0.425 * 64 = about 27. The pins are not
    // routed here, so each test has to do that.
    void SetUp() override {
        run80MHz();
        clockAll();
        chip.uart(1).setPeer(&wire);
        wr(kUart1 + 0x030, 0);
        wr(kUart1 + 0x024, 5);
        wr(kUart1 + 0x028, 27);
        wr(kUart1 + 0x02C, 0x70);
        wr(kUart1 + 0x030, 0x301);
    }
    // Pins 0 and 1 take bits 0 and 1 of AFSEL and DEN but four bits each of PCTL, so 0x03 pairs
    // with 0x11. Port B must be clocked during the call.
    void handOver(uint32_t afsel, uint32_t den, uint32_t pctl) {
        wr(kGpioB + 0x420, afsel);
        wr(kGpioB + 0x51C, den);
        wr(kGpioB + 0x52C, pctl);
    }
    struct Wire : chip::SerialPeer {
        std::string sent;
        void lineByte(uint8_t b, double, uint64_t) override { sent += char(b); }
    } wire;
};

TEST_F(UartRules, LineStaysIdleUntilThePinsAreHandedOver) {
    const struct {
        const char *what;
        bool gpioClock;
        uint32_t afsel, den, pctl;
        const char *reason;
    } cases[] = {
        {"port clock off", false, 0x03, 0x03, 0x11, "GPIOB not clocked"},
        {"AFSEL clear", true, 0x00, 0x03, 0x11, "AFSEL bit"},
        {"DEN clear", true, 0x03, 0x00, 0x11, "DEN bit"},
        {"PCTL left at GPIO", true, 0x03, 0x03, 0x00, "PCTL function 0 instead of 1"},
    };
    for (const auto &c : cases) {
        // Each case starts from a reset port, clocked and given three cycles to become accessible,
        // and then gets exactly one thing wrong.
        chip.gpio(1).reset();
        wr(kRcgcGpio, 0x3F);
        chip.step(3);
        handOver(c.afsel, c.den, c.pctl);
        // 0x3D clears bit 1, port B. The gate closes only after the pins are set up, since the
        // writes in handOver need the clock.
        if (!c.gpioClock) wr(kRcgcGpio, 0x3D);
        faults.clear();
        wire.sent.clear();
        const uint32_t lostBefore = chip.uart(1).lostBytes();
        wr(kUart1, 'x');
        // 1600 cycles are 20 us at 80 MHz, longer than the 10.9 us of one ten-bit frame at 921600
        // baud.
        chip.step(80 * 20);
        chip.uart(1).lineReceive('y', 921600.0);
        EXPECT_EQ(wire.sent, "") << c.what;
        EXPECT_EQ(chip.uart(1).rxCount(), 0) << c.what;
        EXPECT_EQ(chip.uart(1).lostBytes(), lostBefore + 1) << c.what;
        ASSERT_EQ(faults.size(), 2u) << c.what << ": one report for TX, one for RX";
        EXPECT_NE(faults[0].what.find(c.reason), std::string::npos) << faults[0].what;
        EXPECT_NE(faults[0].what.find("line stays idle"), std::string::npos);
    }
    wr(kRcgcGpio, 0x3F);
    chip.step(3);
    handOver(0x03, 0x03, 0x11);
    faults.clear();
    wr(kUart1, 'x');
    chip.step(80 * 20);
    chip.uart(1).lineReceive('y', 921600.0);
    EXPECT_EQ(wire.sent, "x");
    EXPECT_EQ(rd(kUart1) & 0xFFu, uint32_t('y'));
    EXPECT_TRUE(faults.empty());
}

TEST_F(UartRules, ReprogrammingAnEnabledUartIsReported) {
    chip.connectUartPins(1);
    const struct {
        const char *name;
        uint32_t offset;
        uint32_t value;
    } cases[] = {
        {"IBRD", 0x024, 43}, {"FBRD", 0x028, 26}, {"LCRH", 0x02C, 0x70}, {"CTL", 0x030, 0x321},
    };
    for (const auto &c : cases) {
        faults.clear();
        // LCRH gets the value it already has and is reported all the same: the write counts, not a
        // change.
        wr(kUart1 + c.offset, c.value);
        ASSERT_EQ(faults.size(), 1u) << c.name;
        EXPECT_NE(faults[0].what.find(std::string(c.name) + " reprogrammed while the UART is enabled"),
                  std::string::npos)
            << faults[0].what;
    }
    // Disabling, then the same changes, then enabling: nothing to report.
    faults.clear();
    // 0x300 clears the enable bit alone; CTL is skipped in the loop, so that enabling stays the
    // last step.
    wr(kUart1 + 0x030, 0x300);
    for (const auto &c : cases)
        if (c.offset != 0x030) wr(kUart1 + c.offset, c.value);
    wr(kUart1 + 0x030, 0x321);
    EXPECT_TRUE(faults.empty()) << faults.size();
}

TEST_F(UartRules, OverrunFlagStaysInRsrUntilTheErrorClear) {
    chip.connectUartPins(1);
    // The FIFO holds 16 bytes, so the 17th overruns.
    for (int i = 0; i < 17; ++i) chip.uart(1).lineReceive(uint8_t(i), 921600.0);
    ASSERT_EQ(chip.uart(1).overruns(), 1u);
    for (int i = 0; i < 16; ++i) rd(kUart1);
    EXPECT_EQ(rd(kUart1 + 0x004) & 0x8u, 0x8u) << "reading DR does not clear RSR.OE";
    // Offset 0x004 is read as RSR, but a write to it clears the errors, even with 0 as here.
    wr(kUart1 + 0x004, 0);
    EXPECT_EQ(rd(kUart1 + 0x004), 0u);
}

TEST_F(UartRules, ReceiveTimeOutShowsInRisOnlyWhileItsMaskIsSet) {
    chip.connectUartPins(1);
    chip.uart(1).lineReceive('a', 921600.0);
    chip.step(80 * 100); // 100 us: far past 32 bit periods
    EXPECT_EQ(rd(kUart1 + 0x03C) & 0x40u, 0u);
    // The first byte's time-out has passed unseen, so a second byte is sent to start the wait
    // afresh with the mask set.
    wr(kUart1 + 0x038, 0x40); // RTIM
    chip.uart(1).lineReceive('b', 921600.0);
    chip.step(80 * 100);
    EXPECT_EQ(rd(kUart1 + 0x03C) & 0x40u, 0x40u);
    EXPECT_TRUE(faults.empty());
}

// --- timers ---

TEST_F(Rules, UpCountingTimerStartsFromZeroAtEveryEnable) {
    clockAll();
    const uint32_t t = kTimer0;
    wr(t + 0x000, 0);
    wr(t + 0x004, 0x11); // one-shot, up
    // The limit is far above the counts used here, so the one-shot cannot end during the test.
    wr(t + 0x028, 1000000);
    wr(t + 0x00C, 1); // TAV still at its reset value 0xFFFFFFFF: the count starts from 0 anyway
    chip.step(100);
    EXPECT_EQ(rd(t + 0x048), 100u);
    wr(t + 0x00C, 0);
    chip.step(50);
    wr(t + 0x00C, 1);
    chip.step(10);
    // Resuming would give 110, the earlier 100 plus these 10.
    EXPECT_EQ(rd(t + 0x048), 10u) << "a re-enable starts again from 0";
    EXPECT_TRUE(faults.empty());
}

} // namespace
} // namespace chiptest
