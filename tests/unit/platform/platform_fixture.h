// Driver tests start from a chip at reset; helpers read registers the way a debugger would, via
// the chip model's bus (so reading does not go through the driver under test).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "host_board.h"
#include "sysctl.h"

constexpr uint32_t kClock80MHz = SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN;

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override { hostReset(); }
    static uint32_t reg(uint32_t addr) { return hostChip().bus.read(addr, 4); }
    static void setReg(uint32_t addr, uint32_t v) { hostChip().bus.write(addr, v, 4); }
    static uint64_t cycles() { return hostChip().clock.cycles(); }
};
