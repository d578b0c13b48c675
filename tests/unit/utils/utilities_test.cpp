// Ring arithmetic, the number printers' exact console text, and the delays' cost in cycles of
// the chip model's clock.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <vector>

#include "board_fixture.h"
#include "utils/utilities.h"

namespace {

struct WrapCase {
    int index, bufSize, expected;
};

// A negative index gains bufSize once and an index at or past the end loses it once: 300 - 256 =
// 44, but -300 + 256 = -44, which is still outside the ring.
TEST(WrapIndex, BringsIndexIntoTheRingByOneWrap) {
    const WrapCase cases[] = {
        {-1, 256, 255}, {255, 256, 255}, {256, 256, 0}, {300, 256, 44},
        {0, 256, 0},    {-256, 256, 0},  {511, 256, 255},
        {-300, 256, -44}, // one wrap only: callers stay within one ring length
    };
    for (const WrapCase &c : cases) {
        EXPECT_EQ(wrapIndex(c.index, c.bufSize), c.expected) << c.index << " in " << c.bufSize;
    }
}

struct DiffCase {
    int first, last, bufSize, expected;
};

// Without a wrap the result is last - first, so 10 to 16 gives 6. With last below first it is
// bufSize - first + last + 1, so 250 to 4 gives 256 - 250 + 4 + 1 = 11. Equal positions count as
// 0, not as a full ring.
TEST(IndexDiff, CountsOneMoreWhenTheRunWraps) {
    const DiffCase cases[] = {
        {10, 16, 256, 6}, {250, 4, 256, 11}, {5, 5, 256, 0},
        {250, 255, 256, 5}, {250, 0, 256, 7}, // the same positions one step apart differ by 2
        {255, 0, 256, 2},
    };
    for (const DiffCase &c : cases) {
        EXPECT_EQ(indexDiff(c.first, c.last, c.bufSize), c.expected) << c.first << " -> " << c.last;
    }
}

class Ring : public ::testing::Test {
protected:
    void SetUp() override {
        // Each byte holds its own index, so a copied value tells which position it was read from.
        for (int i = 0; i < 256; i++) ring[i] = uint8_t(i);
    }
    uint8_t ring[256];
};

// Starting at 254, four bytes come from 254, 255, 0 and 1. The two trailing 0xEE show that nothing
// is written past the length.
TEST_F(Ring, CopyWrappedBytesTakesTheRunAcrossTheEnd) {
    std::vector<uint8_t> out(6, 0xEE);
    copyWrappedBytes(out.data(), ring, 254, 4, 256);
    EXPECT_EQ(out, (std::vector<uint8_t>{254, 255, 0, 1, 0xEE, 0xEE}));
}

TEST_F(Ring, CopyWrappedBytesCopiesNothingForNoLength) {
    for (int len : {0, -3}) {
        std::vector<uint8_t> out(4, 0xEE);
        copyWrappedBytes(out.data(), ring, 10, len, 256);
        EXPECT_EQ(out, std::vector<uint8_t>(4, 0xEE)) << len;
    }
}

TEST_F(Ring, WrappedNSwapBytesTurnsWireWordsIntoNativeWords) {
    // Big-endian words on the wire 0x11223344, 0x55667788 placed across the ring's end.
    const uint8_t wire[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // The bytes land at 253, 254, 255 and then 0 to 4, so the first word itself is split by the
    // ring's end: its last byte, 0x44, sits at index 0.
    for (int k = 0; k < 8; k++) ring[wrapIndex(253 + k, 256)] = wire[k];
    uint32_t words[3] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    getWrappedNSwapBytes(words, 8, ring, 253, 256);
    EXPECT_EQ(words[0], 0x11223344u);
    EXPECT_EQ(words[1], 0x55667788u);
    EXPECT_EQ(words[2], 0xDEADBEEFu) << "wrote past qty bytes";

    uint32_t partial[2] = {0xDEADBEEF, 0xDEADBEEF};
    // Six bytes fill one word and half of the next. The two left over end up in the low half,
    // 0x00005566, and the upper half is cleared rather than keeping the old 0xDEAD.
    getWrappedNSwapBytes(partial, 6, ring, 253, 256);
    EXPECT_EQ(partial[0], 0x11223344u);
    EXPECT_EQ(partial[1], 0x00005566u);
}

// The printers, each with the exact bytes that leave the console.
struct PrintCase {
    const char *what;
    std::function<void()> print;
    const char *expected;
};

class Printers : public BoardTest {};

// The last argument selects whether "\r\n" follows the number. console() empties the line on each
// call, so a row sees just its own text. The "100%d " row shows that a label is not interpreted as
// a format string.
TEST_F(Printers, PrintExactText) {
    const PrintCase cases[] = {
        {"long", [] { longToString(-123456789L, 1); }, "-123456789\r\n"},
        {"long, no CR", [] { longToString(42L, 0); }, "42"},
        {"unsigned long", [] { unsignedLongToString(4294967295UL, 1); }, "4294967295\r\n"},
        {"float", [] { floatToString(0.5f, 1); }, "0.500000\r\n"},
        {"float, six decimals rounded", [] { floatToString(-0.1234567f, 0); }, "-0.123457"},
        {"short", [] { shortToString(-32768, 1); }, "-32768\r\n"},
        {"long, label", [] { longToStringL("n=", 7L, 1); }, "n=7\r\n"},
        {"unsigned long, label", [] { unsignedLongToStringL("u:", 0UL, 0); }, "u:0"},
        {"float, label", [] { floatToStringL("Pos X=", -1.25f, 1); }, "Pos X=-1.250000\r\n"},
        {"short, label", [] { shortToStringL("x=", -5, 1); }, "x=-5\r\n"},
        {"short, label, no CR", [] { shortToStringL("x=", -5, 0); }, "x=-5"},
        {"label printed as is", [] { shortToStringL("100%d ", 1, 0); }, "100%d 1"},
    };
    for (const PrintCase &c : cases) {
        c.print();
        EXPECT_EQ(console(), c.expected) << c.what;
    }
}

// The limit covers the number with its sign and point, but not the label. 1e13f has 13 digits
// before the point, leaving room for 5 decimals, and the minus sign of -1e13f costs one more.
// FLT_MAX loses even integer digits: the first 19 of its 39 remain, with no sign of the cut.
TEST_F(Printers, LongFloatsAreCutAt19Characters) {
    const PrintCase cases[] = {
        {"1e12 still fits", [] { floatToString(1e12f, 0); }, "999999995904.000000"},
        {"1e13", [] { floatToString(1e13f, 0); }, "9999999827968.00000"},
        {"-1e13", [] { floatToStringL("v=", -1e13f, 1); }, "v=-9999999827968.0000\r\n"},
        {"FLT_MAX", [] { floatToString(FLT_MAX, 1); }, "3402823466385288598\r\n"},
    };
    for (const PrintCase &c : cases) {
        c.print();
        EXPECT_EQ(console(), c.expected) << c.what;
    }
}

// Delays: SysCtlDelay counts of 3 cycles, the count per unit taken from SysCtlClockGet at the
// time of the call. The cost of reading the clock itself is measured and taken off.
class Delays : public BoardTest {
protected:
    uint64_t cycles() { return hostChip().clock.cycles(); }
    uint64_t cyclesOf(const std::function<void()> &f) {
        uint64_t before = cycles();
        f();
        return cycles() - before;
    }
    uint64_t clockReadCycles() {
        return cyclesOf([] { (void)SysCtlClockGet(); });
    }
};

struct DelayCase {
    const char *what;
    std::function<void()> delay;
    uint64_t counts;
};

// The count per unit is rounded down before it is multiplied. 80000000 / 3000 gives 26666 per
// millisecond, so 10 ms is 266660 counts and not 266666. A microsecond is 26 counts, so
// delayUS(100) takes 7800 cycles, or 97.5 us.
TEST_F(Delays, CostThreeCyclesPerCountAt80MHz) {
    const uint64_t overhead = clockReadCycles();
    const DelayCase cases[] = {
        {"delayMS(1)", [] { delayMS(1); }, 26666},
        {"delayMS(10)", [] { delayMS(10); }, 266660},
        {"delayMS(200)", [] { delayMS(200); }, 5333200},
        {"delayUS(1)", [] { delayUS(1); }, 26},
        {"delayUS(100)", [] { delayUS(100); }, 2600},
    };
    for (const DelayCase &c : cases) {
        // The equality is exact, so a delay may read the clock once and spend no other modelled
        // cycles.
        EXPECT_EQ(cyclesOf(c.delay), overhead + 3 * c.counts) << c.what;
    }
}

TEST_F(Delays, FollowTheClockOfTheMoment) {
    hostReset(); // 16 MHz precision oscillator
    ASSERT_EQ(SysCtlClockGet(), 16000000u);
    // Measured after the reset, so that it is taken at the same clock as the delays it is compared
    // with.
    const uint64_t overhead = clockReadCycles();
    // 16000000 / 3000 rounds down to 5333 counts per millisecond, and 16 / 3 to 5 per microsecond,
    // hence 50 for 10 us.
    EXPECT_EQ(cyclesOf([] { delayMS(1); }), overhead + 3 * 5333);
    EXPECT_EQ(cyclesOf([] { delayUS(10); }), overhead + 3 * 50);
}

// A negative argument must not reach the delay loop, where as an unsigned count it would become a
// very long wait. The bound allows a return either before or after the clock has been read.
TEST_F(Delays, ZeroOrLessReturnsAtOnce) {
    for (int n : {0, -1, -1000}) {
        EXPECT_LE(cyclesOf([n] { delayMS(n); }), clockReadCycles()) << n;
        EXPECT_LE(cyclesOf([n] { delayUS(n); }), clockReadCycles()) << n;
    }
}

} // namespace
