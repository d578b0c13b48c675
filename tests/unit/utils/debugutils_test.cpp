// Status LEDs as port F pin levels in the chip model, and the byte dump's console layout.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "board_fixture.h"
#include "hw_access.h"
#include "hw_gpio.h"
#include "utils/debugutils.h"

namespace {

// Bits 1 to 3, the three LED pins; the mask keeps the other pins of port F out of every
// comparison.
constexpr uint8_t kLedPins = 0x0E;

class Leds : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        isLEDsInit = 0; // the module outlives the previous test's chip
    }
    // Port index 5 is port F, counting from A as 0.
    uint8_t leds() { return hostChip().gpio(5).outputs() & kLedPins; }
};

struct LedStep {
    std::function<void()> call;
    uint8_t levels; // pins 1..3 after the call
};

struct LedSequence {
    const char *what;
    std::vector<LedStep> steps;
};

// onLED sets the three pins to exactly its argument, so onLED(8) after onLED(4) leaves 0x08 and
// not 0x0C, while offLED clears just the bits it is given: 0x0E less 2 is 0x0C. Bits above the low
// byte are dropped, so 0x104 acts as 0x04.
TEST_F(Leds, DrivePortFPins) {
    const LedSequence sequences[] = {
        {"onLED(4), offLED(4)", {{[] { onLED(4); }, 0x04}, {[] { offLED(4); }, 0x00}}},
        {"onLED(8) turns pin 2 off", {{[] { onLED(4); }, 0x04}, {[] { onLED(8); }, 0x08}}},
        {"offLED leaves other pins", {{[] { onLED(0x0E); }, 0x0E}, {[] { offLED(2); }, 0x0C}}},
        {"only the low byte counts", {{[] { onLED(0x104); }, 0x04}, {[] { offLED(0x1FF); }, 0x00}}},
        {"turnOnLED adds pin 2", {{[] { onLED(0x0A); }, 0x0A}, {[] { turnOnLED(); }, 0x0E}}},
        {"turnOffLED clears all", {{[] { onLED(0x0E); }, 0x0E}, {[] { turnOffLED(); }, 0x00}}},
    };
    for (const LedSequence &s : sequences) {
        SCOPED_TRACE(s.what);
        // The chip is not reset between rows, so each sequence has to start from dark LEDs.
        turnOffLED();
        for (const LedStep &step : s.steps) {
            step.call();
            EXPECT_EQ(leds(), step.levels);
        }
    }
}

TEST_F(Leds, FirstCallOfAnyKindConfiguresThePins) {
    const std::function<void()> calls[] = {
        [] { onLED(2); }, [] { offLED(2); }, [] { turnOnLED(); }, [] { turnOffLED(); },
        [] { flashLED(); },
    };
    for (size_t k = 0; k < std::size(calls); k++) {
        SCOPED_TRACE(k);
        // Without the repeated SetUp, isLEDsInit would still be 1 from the previous call, and just
        // the first entry would be put to the test.
        SetUp(); // fresh chip, port F clock off, pins inputs
        calls[k]();
        EXPECT_EQ(isLEDsInit, 1);
        EXPECT_EQ(hwRead32(GPIO_PORTF_BASE + GPIO_O_DIR) & kLedPins, kLedPins);
        EXPECT_EQ(hwRead32(GPIO_PORTF_BASE + GPIO_O_DEN) & kLedPins, kLedPins);
    }
}

TEST_F(Leds, FlashLightsPin2For200ms) {
    std::vector<std::pair<uint8_t, uint64_t>> changes; // pin-2 level, time in ps
    // Configuring first keeps pin changes made by the set-up out of the recording, which then
    // holds the flash alone.
    initLEDs();
    hostChip().gpio(5).onPinChange([&](uint8_t changed, uint8_t levels, uint64_t ps) {
        if (changed & 0x04) changes.push_back({uint8_t(levels & 0x04), ps});
    });
    flashLED();
    // An assertion that stops the test, because the lines below index both entries.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].first, 0x04);
    EXPECT_EQ(changes[1].first, 0x00);
    double ms = double(changes[1].second - changes[0].second) / 1e9;
    EXPECT_NEAR(ms, 200.0, 0.01); // 200 x 26666 counts of 3 cycles at 80 MHz = 199.996 ms
    EXPECT_EQ(leds(), 0);
}

struct DumpCase {
    const char *what;
    std::vector<uint8_t> bytes;
    bool isOneLine;
    uint32_t perLine;
    const char *expected;
};

class Dump : public BoardTest {};

// With isOneLine true, a break follows every perLine entries and 0 means no breaks; with it false,
// each entry gets its own line whatever perLine says. A break is "\r\n" and seven blanks, so a
// list ending on a break leaves a blank-filled last line.
TEST_F(Dump, LaysOutEntriesAsAsked) {
    const DumpCase cases[] = {
        {"one line", {0x01, 0xAB, 0xFF}, true, 8, "[0]= 0x01   [1]= 0xab   [2]= 0xff   \r\n"},
        {"two per line", {0x01, 0xAB, 0xFF}, true, 2,
         "[0]= 0x01   [1]= 0xab   \r\n       [2]= 0xff   \r\n"},
        {"one per line", {0x01, 0xAB}, false, 8, "[0]= 0x01   \r\n       [1]= 0xab   \r\n       \r\n"},
        {"perLine 0: all on one line", {0x00, 0x10, 0x7F}, true, 0,
         "[0]= 0x00   [1]= 0x10   [2]= 0x7f   \r\n"},
        {"nothing", {}, false, 8, "\r\n"},
    };
    for (const DumpCase &c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        dumpBytes(bytes.data(), uint32_t(bytes.size()), c.isOneLine, c.perLine);
        EXPECT_EQ(console(), c.expected) << c.what;
    }
}

// Twelve entries at twelve per line also end on a break, hence the seven blanks before the closing
// line end.
TEST_F(Dump, IndicesCountPastNine) {
    std::vector<uint8_t> bytes(12, 0x5A);
    dumpBytes(bytes.data(), uint32_t(bytes.size()), true, 12);
    std::string text = console();
    EXPECT_NE(text.find("[9]= 0x5a   [10]= 0x5a   [11]= 0x5a   \r\n       \r\n"), std::string::npos) << text;
}

} // namespace
