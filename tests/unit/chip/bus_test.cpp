// Address decoding, clock gating and the chip's event ordering.
#include "chip_fixture.h"

namespace chiptest {
namespace {

TEST_F(ChipTest, EveryRegionIsOneFourKilobyteBlockAtItsWiredBase) {
    for (const chip::Wiring &w : chip::Chip::wiring()) {
        const chip::Bus::Region *r = chip.bus.find(w.base);
        ASSERT_NE(r, nullptr) << w.name;
        EXPECT_EQ(r->base, w.base) << w.name;
        EXPECT_EQ(r->size, 0x1000u) << w.name;
        EXPECT_STREQ(r->model->name(), w.name);
        EXPECT_EQ(chip.bus.find(w.base + 0xFFC), r) << w.name;
    }
    EXPECT_EQ(chip.bus.regions().size(), chip::Chip::wiring().size());
}

TEST_F(ChipTest, UnmappedAndUnmodelledAccessesAreReportedNotReadAsZero) {
    expectFaults = true;
    clockAll();
    struct Case {
        uint32_t addr;
        bool write;
        const char *needle;
    } cases[] = {
        {0x40008000, false, "no peripheral"},   // SSI0: not on this board model
        {0x40050000, true, "no peripheral"},    // USB0
        {kUart1 + 0x0FC, false, "unmodelled"},  // inside UART1's block, no register
        {kSysCtl + 0x008, false, "unmodelled"}, // DC0
        {kUart1 + 0x002, false, "unaligned"},
    };
    for (const Case &c : cases) {
        faults.clear();
        if (c.write)
            wr(c.addr, 1);
        else
            chip.bus.read(c.addr, 4);
        ASSERT_EQ(faults.size(), 1u) << std::hex << c.addr;
        EXPECT_EQ(faults[0].addr, c.addr);
        EXPECT_EQ(faults[0].isWrite, c.write);
        EXPECT_NE(faults[0].what.find(c.needle), std::string::npos) << faults[0].what;
    }
}

TEST_F(ChipTest, GatedPeripheralFaultsUntilThreeClocksAfterItsGateOpens) {
    expectFaults = true;
    rd(kUart1 + 0x018);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].what.find("clock is off"), std::string::npos);
    EXPECT_NE(faults[0].what.find("RCGCUART bit 1 clear"), std::string::npos) << faults[0].what;

    wr(kRcgcUart, 0x02);
    chip.step(2);
    rd(kUart1 + 0x018);
    EXPECT_EQ(faults.size(), 2u) << "two clocks after the enable is too early";
    EXPECT_EQ(rd(kSysCtl + 0xA18) & 2u, 0u); // PRUART not ready yet
    chip.step(1);
    EXPECT_EQ(rd(kSysCtl + 0xA18) & 2u, 2u);
    EXPECT_EQ(rd(kUart1 + 0x018), 0x90u);
    EXPECT_EQ(faults.size(), 2u);
    rd(kUart0 + 0x018); // UART0 still gated
    EXPECT_EQ(faults.size(), 3u);
}

TEST_F(ChipTest, LegacyGateRegistersMirrorTheNewOnes) {
    wr(kSysCtl + 0x104, (1u << 1) | (1u << 16)); // RCGC1: UART1, TIMER0
    wr(kSysCtl + 0x108, 1u << 5);                // RCGC2: GPIOF
    EXPECT_EQ(rd(kRcgcUart), 0x02u);
    EXPECT_EQ(rd(kRcgcTimer), 0x01u);
    EXPECT_EQ(rd(kRcgcGpio), 0x20u);
    wr(kRcgcGpio, 0x21);
    EXPECT_EQ(rd(kSysCtl + 0x108), 0x21u);
    chip.step(3);
    EXPECT_EQ(rd(kGpioF + 0x520), 1u);
    EXPECT_EQ(rd(kTimer0 + 0x028), 0xFFFFFFFFu);
}

TEST_F(ChipTest, PeripheralHeldInResetIsNotAccessible) {
    expectFaults = true;
    clockAll();
    wr(kSysCtl + 0x504, 0x01); // SRTIMER: timer 0 held in reset
    rd(kTimer0 + 0x028);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].what.find("reset"), std::string::npos);
    wr(kSysCtl + 0x504, 0x00);
    chip.step(3);
    EXPECT_EQ(rd(kTimer0 + 0x028), 0xFFFFFFFFu);
    EXPECT_EQ(faults.size(), 1u);
}

TEST_F(ChipTest, ByteAccessesSeeTheirLane) {
    clockAll();
    wr(0xE000E400, 0x00000000);
    chip.bus.write(0xE000E402, 0xA0, 1); // IPR byte of IRQ 2
    EXPECT_EQ(rd(0xE000E400), 0x00A00000u);
    EXPECT_EQ(chip.bus.read(0xE000E402, 1), 0xA0u);
    EXPECT_EQ(chip.bus.read(0xE000ED02, 2), 0x410Fu); // CPUID upper half
}

// Two models' events in one long step run in time order: a byte handed to the peer and a timer
// time-out between it and the next byte.
TEST_F(ChipTest, EventsInOneStepRunInTimeOrder) {
    struct Recorder : chip::SerialPeer {
        chip::Chip *c;
        std::vector<std::pair<uint64_t, uint32_t>> bytes; // (end ps, timer RIS at that moment)
        void lineByte(uint8_t, double, uint64_t endPs) override {
            bytes.push_back({endPs, c->timer(0).read(0x01C, 4)});
        }
    } rec;
    rec.c = &chip;
    clockAll();
    chip.connectUartPins(0);
    chip.uart(0).setPeer(&rec);
    wr(kUart0 + 0x024, 8); // 16 MHz / (16 * 8) = 125000 baud: 80 us per byte
    wr(kUart0 + 0x028, 0);
    wr(kUart0 + 0x02C, 0x70);
    wr(kUart0 + 0x030, 0x301);
    wr(kTimer0 + 0x004, 0x11); // one-shot, up
    wr(kTimer0 + 0x028, 16 * 120); // 120 us at 16 MHz
    wr(kTimer0 + 0x050, 0);
    const uint64_t t0 = chip.clock.nowPs();
    wr(kUart0, 'a');
    wr(kUart0, 'b');
    wr(kTimer0 + 0x00C, 1);
    chip.step(16 * 1000);
    ASSERT_EQ(rec.bytes.size(), 2u);
    EXPECT_EQ(rec.bytes[0].first - t0, 80000000u);
    EXPECT_EQ(rec.bytes[0].second, 0u) << "timer must not have fired before the first byte";
    EXPECT_EQ(rec.bytes[1].first - t0, 160000000u);
    EXPECT_EQ(rec.bytes[1].second, 1u) << "timer fired at 120 us, before the second byte";
}

} // namespace
} // namespace chiptest
