// GPIO: masked data access, the commit lock, the pin trace, input edges.
#include "chip_fixture.h"

namespace chiptest {
namespace {

constexpr uint32_t kDir = 0x400, kDen = 0x51C, kAfsel = 0x420, kPur = 0x510, kLock = 0x520,
                   kCr = 0x524, kIm = 0x410, kRis = 0x414, kIcr = 0x41C, kIev = 0x40C;

class GpioTest : public ChipTest {
protected:
    void SetUp() override {
        clockAll();
        wr(kGpioF + kDir, 0x0E); // PF1-3 outputs, the board's LEDs
        wr(kGpioF + kDen, 0x0E);
    }
};

TEST_F(GpioTest, DataAddressBitsMaskTheAccess) {
    struct Case {
        uint32_t offset;
        uint32_t value;
        uint8_t latchAfter; // pins 1-3 start at 0b1010 (PF1 and PF3 set)
        uint32_t readAllAfter;
    } cases[] = {
        {0x3FC, 0xFF, 0x0E, 0x0E}, // all pins: the outputs take the value
        {0x008, 0x00, 0x08, 0x08}, // PF1 only (mask 0x02)
        {0x010, 0xFF, 0x0E, 0x0E}, // PF2 only
        {0x038, 0x04, 0x04, 0x04}, // PF1-3 at once
        {0x000, 0xFF, 0x0A, 0x0A}, // mask 0: nothing changes
    };
    for (const Case &c : cases) {
        wr(kGpioF + 0x028, 0x0A); // mask PF1|PF3, set both
        wr(kGpioF + 0x010, 0x00); // PF2 low
        wr(kGpioF + c.offset, c.value);
        EXPECT_EQ(chip.gpio(5).data() & 0x0E, c.latchAfter) << std::hex << c.offset;
        EXPECT_EQ(rd(kGpioF + 0x3FC), c.readAllAfter) << std::hex << c.offset;
    }
    wr(kGpioF + 0x3FC, 0x0E);
    EXPECT_EQ(rd(kGpioF + 0x010), 0x04u) << "a read returns 0 for pins outside the mask";
    EXPECT_EQ(rd(kGpioF + 0x000), 0x00u);
}

TEST_F(GpioTest, PinListenerSeesOutputChangesOnly) {
    std::vector<std::pair<uint8_t, uint8_t>> seen;
    chip.gpio(5).onPinChange([&](uint8_t changed, uint8_t levels, uint64_t) { seen.push_back({changed, levels}); });
    wr(kGpioF + 0x010, 0x04); // PF2 on
    wr(kGpioF + 0x010, 0x04); // no change
    wr(kGpioF + 0x004, 0x01); // PF0 is not an output
    wr(kGpioF + 0x038, 0x0A); // PF1, PF3 on, PF2 off
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(uint8_t(0x04), uint8_t(0x04)));
    EXPECT_EQ(seen[1], std::make_pair(uint8_t(0x0E), uint8_t(0x0A)));
}

TEST_F(GpioTest, LockedPinKeepsItsFunctionUntilCommitted) {
    // PF0 (NMI) resets locked: CR bit 0 clear, so DEN/PUR/AFSEL bit 0 do not change.
    wr(kGpioF + kDen, 0x1F);
    EXPECT_EQ(rd(kGpioF + kDen), 0x1Eu);
    wr(kGpioF + kCr, 0xFF); // CR write while locked: ignored
    EXPECT_EQ(rd(kGpioF + kCr), 0xFEu);
    wr(kGpioF + kLock, chip::Gpio::kUnlockKey);
    EXPECT_EQ(rd(kGpioF + kLock), 0u);
    wr(kGpioF + kCr, 0xFF);
    wr(kGpioF + kLock, 0); // any other value locks again
    EXPECT_EQ(rd(kGpioF + kLock), 1u);
    wr(kGpioF + kDen, 0x1F);
    EXPECT_EQ(rd(kGpioF + kDen), 0x1Fu);
}

TEST_F(GpioTest, InputsReadTheirLevelOrPull) {
    wr(kGpioF + kDen, 0x1F);
    wr(kGpioF + kPur, 0x11); // SW1 (PF4) and PF0: pulled up ... but PF0 is not committed
    EXPECT_EQ(rd(kGpioF + 0x044), 0x10u) << "PF4 pulled up, PF0 left floating (0)";
    chip.gpio(5).setInput(4, false); // button pressed
    EXPECT_EQ(rd(kGpioF + 0x040), 0x00u);
    wr(kGpioF + kAfsel, 0x02); // PF1 handed to a peripheral: no longer the latch's pin
    wr(kGpioF + 0x008, 0x02);
    EXPECT_EQ(chip.gpio(5).outputs() & 0x02, 0);
}

TEST_F(GpioTest, InputEdgeRaisesTheInterruptLine) {
    wr(kGpioF + kDen, 0x1E);
    wr(kGpioF + kIev, 0x00);  // falling edges
    wr(kGpioF + kIm, 0x10);
    chip.gpio(5).setInput(4, true);
    EXPECT_FALSE(chip.nvic.line(30)) << "rising edge ignored";
    chip.gpio(5).setInput(4, false);
    EXPECT_TRUE(chip.nvic.line(30));
    EXPECT_EQ(rd(kGpioF + kRis), 0x10u);
    wr(kGpioF + kIcr, 0x10);
    EXPECT_FALSE(chip.nvic.line(30));
}

} // namespace
} // namespace chiptest
