// The probe's own functions compiled for the host (its main renamed fpuprobeMain) and run against
// the chip model: the clock it sets, the value main returns, and the two divisions to the bit.
#include <gtest/gtest.h>

#include <cstring>

#include "host_board.h"
#include "hw_access.h"
#include "hw_memmap.h"
#include "sysctl.h"

int fpuprobeMain(void);
float float_divide(float y);
float implicit_double_divide(float y);

namespace {

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

class FpuProbe : public ::testing::Test {
protected:
    void SetUp() override { hostReset(); }
};

TEST_F(FpuProbe, MainReturnsOneAt80MHzAndSendsNothing) {
    EXPECT_EQ(fpuprobeMain(), 1);
    EXPECT_EQ(SysCtlClockGet(), 80000000u);
    EXPECT_EQ(hwRead32(SCB_CPACR) & 0x00F00000u, 0x00F00000u) << "CP10/CP11 full access";
    EXPECT_EQ(hostDrainUart(0), "") << "the probe configures no console";
}

struct Division {
    float y;
    uint32_t floatBits;  // y / 1716.0040283203125f in single precision
    uint32_t doubleBits; // (float)(y / 1716.00407747)
};

// 1000 gives the same float both ways (0.58274919); 3 and 5000 show the widened division
// rounding to the neighbouring float, so a single-precision implicit_double_divide would fail.
const Division kDivisions[] = {
    {1000.0f, 0x3F152F0Du, 0x3F152F0Du},
    {3.0f, 0x3AE52575u, 0x3AE52574u},
    {5000.0f, 0x403A7AD1u, 0x403A7AD0u},
    {1716.0040283203125f, 0x3F800000u, 0x3F800000u}, // the float divisor itself: exactly 1
};

TEST(FpuProbeDivisions, MatchTheirPrecisionToTheBit) {
    for (const Division &d : kDivisions) {
        SCOPED_TRACE(d.y);
        EXPECT_EQ(bits(float_divide(d.y)), d.floatBits);
        EXPECT_EQ(bits(implicit_double_divide(d.y)), d.doubleBits);
    }
}

} // namespace
