// UART: byte timing from the divisors, FIFO levels and interrupts, time-out, overrun, line errors.
#include <cmath>

#include "chip_fixture.h"

namespace chiptest {
namespace {

// Drives the model of UART1 from both sides: through its registers, as firmware would, and through
// its serial line. The fixture sets up a fixed rate and attaches a Wire that records what the
// transmitter sends, while arrive() plays the remote sender. Because the rate is fixed, the tests
// work out bit and byte times in clock cycles, step the chip to just before or after an event, and
// then look at the flags, the raw and masked status and the interrupt line.
constexpr uint32_t kDr = 0x000, kRsr = 0x004, kFr = 0x018, kIbrd = 0x024, kFbrd = 0x028,
                   kLcrh = 0x02C, kCtl = 0x030, kIfls = 0x034, kIm = 0x038, kRis = 0x03C,
                   kMis = 0x040, kIcr = 0x044;
// The same bit positions serve the mask, raw status, masked status and clear registers.
constexpr uint32_t kIntRx = 0x10, kIntTx = 0x20, kIntRt = 0x40, kIntFe = 0x80, kIntOe = 0x400;
// 80 MHz / (16 * (5 + 27/64)) = 922190 baud: 10 bits take 10.84375 us.
constexpr double kBaud = 80e6 * 64.0 / (16.0 * (5 * 64 + 27));
// At 12500 ps a cycle this is 867.5 cycles, so 868 is the first whole count at which a byte has
// left. The value is exact in picoseconds, which allows equality checks on end times.
constexpr uint64_t kBytePs = 10843750;

struct Wire : chip::SerialPeer {
    struct Byte {
        uint8_t value;
        double baud;
        uint64_t endPs;
    };
    std::vector<Byte> bytes;
    void lineByte(uint8_t b, double baud, uint64_t endPs) override { bytes.push_back({b, baud, endPs}); }
};

class UartTest : public ChipTest {
protected:
    void SetUp() override {
        // Has to come before the divisors, which are worked out for 80 MHz.
        run80MHz();
        clockAll();
        chip.connectUartPins(1);
        chip.uart(1).setPeer(&wire);
        // The sensor port's set-up: 921600 8N1 at 80 MHz, FIFOs on, RX at 1/8, TX at 7/8.
        wr(kUart1 + kCtl, 0);
        // 80 MHz / (16 * 921600) = 5.425: the integer part is 5 and the fraction 0.425 * 64 rounds
        // to 27.
        wr(kUart1 + kIbrd, 5);
        wr(kUart1 + kFbrd, 27);
        // This write must follow the two divisors, because it is what puts them into effect. 0x10
        // in the value turns the FIFOs on.
        wr(kUart1 + kLcrh, 0x70);
        wr(kUart1 + kIfls, 0x04);
        wr(kUart1 + kCtl, 0x301);
    }
    // The byte is taken in full during the call, with no stepping needed. The default rate is the
    // nominal one, slightly off the programmed 922190.
    void arrive(uint8_t b, double baud = 921600.0) { chip.uart(1).lineReceive(b, baud); }
    uint32_t reg(uint32_t off) { return rd(kUart1 + off); }
    Wire wire;
};

TEST_F(UartTest, DivisorsAt80MHzGive921600WithinHalfAPercent) {
    EXPECT_NEAR(chip.uart(1).baud(), kBaud, 1e-6);
    EXPECT_LT(std::fabs(chip.uart(1).baud() / 921600.0 - 1.0), 0.005);
    EXPECT_NEAR(chip.uart(1).byteTimeSeconds(), 10.84375e-6, 1e-12);
}

TEST_F(UartTest, TransmitterShiftsBackToBackAtTheProgrammedRate) {
    // Taken before the first write, as the first byte starts shifting at once and the end times
    // below are compared exactly.
    const uint64_t t0 = chip.clock.nowPs();
    for (uint8_t b : {0xF7, 0x01, 0x02}) wr(kUart1 + kDr, b);
    chip.step(80000); // 1 ms
    ASSERT_EQ(wire.bytes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(wire.bytes[i].endPs, t0 + kBytePs * (i + 1)) << i;
        EXPECT_NEAR(wire.bytes[i].baud, kBaud, 1e-6);
    }
    EXPECT_EQ(wire.bytes[0].value, 0xF7);
    EXPECT_EQ(wire.bytes[2].value, 0x02);
    EXPECT_EQ(reg(kFr), 0x90u);
}

TEST_F(UartTest, NewDivisorsTakeEffectAtTheNextLcrhWrite) {
    wr(kUart1 + kCtl, 0x300); // disabled while reprogrammed
    wr(kUart1 + kIbrd, 43);
    wr(kUart1 + kFbrd, 26);
    // The old rate still holds although both divisors have been written. The LCRH write that
    // follows applies them, even though its value is unchanged.
    EXPECT_NEAR(chip.uart(1).baud(), kBaud, 1e-6);
    wr(kUart1 + kLcrh, 0x70);
    EXPECT_NEAR(chip.uart(1).baud(), 115200.0, 115200.0 * 0.001);
}

TEST_F(UartTest, FlagsFollowBothFifos) {
    EXPECT_EQ(reg(kFr), 0x90u); // TXFE | RXFE
    wr(kUart1 + kDr, 'a');      // straight into the shift register
    EXPECT_EQ(reg(kFr), 0x98u); // TXFE | RXFE | BUSY
    // With 'a' in the shift register these 16 fill the FIFO exactly, so the next write is the one
    // dropped.
    for (int i = 0; i < 16; ++i) wr(kUart1 + kDr, 'b');
    EXPECT_EQ(reg(kFr), 0x38u); // TXFF | RXFE | BUSY
    wr(kUart1 + kDr, 'c');
    EXPECT_EQ(chip.uart(1).txDropped(), 1u);
    for (int i = 0; i < 16; ++i) arrive('x');
    EXPECT_EQ(reg(kFr) & 0x50u, 0x40u); // RXFF, not RXFE
}

// The receive interrupt fires when the FIFO passes through its level: RX1_8 = 2 characters.
TEST_F(UartTest, ReceiveInterruptFiresWhenTheFifoReachesItsLevel) {
    const struct {
        uint32_t ifls;
        int level;
    } cases[] = {{0 << 3, 2}, {1 << 3, 4}, {2 << 3, 8}, {3 << 3, 12}, {4 << 3, 14}};
    wr(kUart1 + kIm, kIntRx);
    for (const auto &c : cases) {
        // The receive level sits three bits up in IFLS. It is changed with the FIFO empty, which
        // the drain loop at the end of each pass ensures.
        wr(kUart1 + kIfls, c.ifls);
        for (int i = 1; i <= c.level; ++i) {
            arrive(uint8_t(i));
            EXPECT_EQ(reg(kRis) & kIntRx, i < c.level ? 0u : kIntRx) << "level " << c.level << " byte " << i;
            EXPECT_EQ(chip.nvic.line(6), i >= c.level);
        }
        reg(kDr); // one below the level clears it
        EXPECT_FALSE(reg(kRis) & kIntRx);
        EXPECT_FALSE(chip.nvic.line(6));
        while (!(reg(kFr) & 0x10u)) reg(kDr);
    }
}

TEST_F(UartTest, CharacterModeInterruptsOnEveryByte) {
    wr(kUart1 + kCtl, 0x300);
    wr(kUart1 + kLcrh, 0x60); // FEN off: 1-deep "FIFOs"
    wr(kUart1 + kCtl, 0x301);
    wr(kUart1 + kIm, kIntRx);
    arrive('a');
    EXPECT_TRUE(chip.nvic.line(6));
    arrive('b'); // holding register full: overrun
    EXPECT_EQ(chip.uart(1).overruns(), 1u);
    EXPECT_EQ(reg(kDr) & 0xFFu, uint32_t('a'));
    EXPECT_FALSE(chip.nvic.line(6));
}

TEST_F(UartTest, ReceiveTimeOutAfterThirtyTwoIdleBitPeriods) {
    wr(kUart1 + kIm, kIntRt);
    arrive('a');
    // 32 bits of 86.75 cycles are 2776 cycles, counted at the receiver's programmed rate and not
    // the sender's.
    const uint64_t rtPs = chip.clock.nowPs() + uint64_t(std::llround(32e12 / kBaud));
    chip.step(chip.clock.cyclesUntil(rtPs) - 1);
    EXPECT_EQ(reg(kRis) & kIntRt, 0u);
    chip.step(1);
    EXPECT_EQ(reg(kRis) & kIntRt, kIntRt);
    EXPECT_TRUE(chip.nvic.line(6));
    EXPECT_EQ(reg(kDr), uint32_t('a'));
    EXPECT_EQ(reg(kRis) & kIntRt, 0u) << "emptying the FIFO clears the time-out";
}

TEST_F(UartTest, ArrivalRestartsTheTimeOut) {
    wr(kUart1 + kIm, kIntRt);
    arrive('a');
    chip.step(2000); // 25 us: less than 32 bits
    arrive('b');
    // 4000 cycles after 'a' but only 2000 after 'b'. Without a restart the 2776 cycles would have
    // run out by now.
    chip.step(2000);
    EXPECT_EQ(reg(kRis) & kIntRt, 0u);
    chip.step(1000);
    EXPECT_EQ(reg(kRis) & kIntRt, kIntRt);
}

TEST_F(UartTest, OverrunKeepsTheFifoAndFlagsTheNextCharacter) {
    wr(kUart1 + kIm, kIntOe);
    for (int i = 0; i < 16; ++i) arrive(uint8_t(i));
    EXPECT_EQ(reg(kRis) & kIntOe, 0u);
    arrive(16); // lost
    EXPECT_EQ(reg(kRis) & kIntOe, kIntOe);
    // The receive level has been passed too, but only the overrun is unmasked, so MIS shows that
    // bit alone.
    EXPECT_EQ(reg(kMis), kIntOe);
    EXPECT_EQ(reg(kRsr) & 0x8u, 0x8u);
    EXPECT_EQ(chip.uart(1).overruns(), 1u);
    // Byte 0 comes out without an error flag, and reading it frees the slot that byte 17 needs.
    EXPECT_EQ(reg(kDr), 0u);
    arrive(17);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(reg(kDr), uint32_t(i));
    EXPECT_EQ(reg(kDr), 17u | 0x800u) << "OE travels with the character after the overrun";
    wr(kUart1 + kRsr, 0);
    EXPECT_EQ(reg(kRsr), 0u);
    // Writing RSR cleared the error flag; the interrupt status is separate and needs its own
    // clear.
    wr(kUart1 + kIcr, kIntOe);
    EXPECT_EQ(reg(kRis) & kIntOe, 0u);
}

TEST_F(UartTest, WrongSenderRateArrivesAsGarbageWithAFramingError) {
    const struct {
        double baud;
        bool clean;
    } cases[] = {
        {921600.0, true},       // 0.06% off the programmed 922190
        {kBaud * 0.98, true},
        {kBaud * 1.02, true},
        {kBaud * 1.05, false},
        {kBaud * 0.95, false},
        {115200.0, false},
        {460800.0, false},
    };
    // The cases place the tolerance between 2 and 5 percent without pinning it down. Each byte is
    // read before the next, so the flags seen belong to it.
    for (const auto &c : cases) {
        for (uint8_t b : {0x55, 0xF7, 0x00, 0xFE}) {
            arrive(b, c.baud);
            uint32_t dr = reg(kDr);
            if (c.clean) {
                EXPECT_EQ(dr, uint32_t(b)) << c.baud;
            } else {
                EXPECT_EQ(dr & 0x100u, 0x100u) << "FE at " << c.baud;
            }
        }
    }
    arrive(0xF7, 115200.0);
    EXPECT_NE(reg(kDr) & 0xFFu, 0xF7u) << "an eighth of the rate cannot read 0xF7";
    EXPECT_EQ(reg(kRis) & kIntFe, kIntFe);
}

TEST_F(UartTest, ReceiverOffLosesTheByte) {
    for (uint32_t ctl : {0x300u, 0x101u}) { // UARTEN off; RXE off
        wr(kUart1 + kCtl, ctl);
        arrive('a');
        EXPECT_EQ(reg(kFr) & 0x10u, 0x10u) << std::hex << ctl;
    }
    EXPECT_EQ(chip.uart(1).lostBytes(), 2u);
}

TEST_F(UartTest, TransmitInterruptOnlyWhenTheFifoDrainsThroughItsLevel) {
    wr(kUart1 + kIm, kIntTx);
    wr(kUart1 + kDr, 'a'); // into an empty FIFO: no transition through 14
    // Longer than one byte, so 'a' is gone and the next write again goes straight to the shift
    // register.
    chip.step(2000);
    EXPECT_EQ(reg(kRis) & kIntTx, 0u);

    for (int i = 0; i < 16; ++i) wr(kUart1 + kDr, uint8_t('A' + i)); // 1 shifting + 15 queued
    EXPECT_EQ(chip.uart(1).txCount(), 15);
    EXPECT_EQ(reg(kRis) & kIntTx, 0u);
    chip.step(868); // the first byte's stop bit ends: 15 -> 14
    EXPECT_EQ(chip.uart(1).txCount(), 14);
    EXPECT_EQ(reg(kRis) & kIntTx, kIntTx);
    EXPECT_TRUE(chip.nvic.line(6));
    wr(kUart1 + kDr, 'z'); // above the level again
    EXPECT_EQ(reg(kRis) & kIntTx, 0u);
}

TEST_F(UartTest, EndOfTransmissionModeFiresWhenTheLastBitLeaves) {
    wr(kUart1 + kCtl, 0x300);
    wr(kUart1 + kCtl, 0x311); // EOT, set with the UART disabled
    wr(kUart1 + kIm, kIntTx);
    wr(kUart1 + kDr, 'a');
    wr(kUart1 + kDr, 'b');
    chip.step(868);
    EXPECT_EQ(reg(kRis) & kIntTx, 0u);
    // Two bytes take 1735 cycles and 1736 have now passed. After the first 868 'b' was still
    // shifting, although the FIFO was already empty.
    chip.step(868);
    EXPECT_EQ(reg(kRis) & kIntTx, kIntTx);
    EXPECT_EQ(wire.bytes.size(), 2u);
}

TEST_F(UartTest, InterruptLineIsRawStatusAndMask) {
    arrive('a');
    // The second byte reaches the level of 2 chosen in SetUp().
    arrive('b');
    EXPECT_EQ(reg(kRis) & kIntRx, kIntRx);
    EXPECT_FALSE(chip.nvic.line(6)) << "masked";
    wr(kUart1 + kIm, kIntRx);
    EXPECT_TRUE(chip.nvic.line(6));
    EXPECT_EQ(reg(kMis), kIntRx);
    // The clear works although both characters are still queued: the status records the passing of
    // the level, not the fill.
    wr(kUart1 + kIcr, kIntRx);
    EXPECT_FALSE(chip.nvic.line(6));
}

// A debugger's read of DR shows the oldest character and leaves the FIFO and its interrupt as
// they were; the firmware's read then pops it.
TEST_F(UartTest, DebuggerPeekOfDrDoesNotPopTheFifo) {
    arrive('a');
    arrive('b');
    uint32_t v = 0, fr = reg(0x018);
    // Peeking twice shows that the first peek did not consume the character.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(chip.bus.peek(kUart1 + 0x000, 4, v));
        EXPECT_EQ(v, uint32_t('a'));
    }
    EXPECT_EQ(reg(0x018), fr) << "flags unchanged";
    EXPECT_EQ(reg(0x000) & 0xFF, uint32_t('a'));
    ASSERT_TRUE(chip.bus.peek(kUart1 + 0x000, 1, v));
    EXPECT_EQ(v, uint32_t('b'));
    EXPECT_FALSE(chip.bus.peek(kUart1 + 0x7F0, 4, v)) << "an offset no register sits at";
    EXPECT_FALSE(chip.bus.peek(0x40100000u, 4, v)) << "no model";
    EXPECT_FALSE(chip.bus.peek(kUart1 + 0x002, 4, v)) << "unaligned";
}

} // namespace
} // namespace chiptest
