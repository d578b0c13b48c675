// System control: the clock word the firmware uses, the clock tree decoded back from the
// registers (and the chip model running at the same rate), peripheral gates and resets.
#include "platform_fixture.h"

#include "hw_memmap.h"
#include "hw_uart.h"

namespace {

using SysCtlClock = PlatformTest;

TEST_F(SysCtlClock, ResetRunsFromThe16MHzInternalOscillator) {
    EXPECT_EQ(SysCtlClockGet(), 16000000u);
}

TEST_F(SysCtlClock, FirmwareClockWordGives80MHzFromThePll) {
    // The word is a literal, so this check does not depend on the SYSCTL_ macros that build the
    // table's configurations.
    SysCtlClockSet(0xC1000540u);
    EXPECT_EQ(SysCtlClockGet(), 80000000u);
    EXPECT_EQ(hostChip().clock.hz(), 80000000u) << "the part itself must run at 80 MHz";
}

struct ClockCase {
    const char *name;
    uint32_t config;
    uint32_t hz;
};

// googletest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const ClockCase &c, std::ostream *os) { *os << c.name; }

class SysCtlClockTable : public PlatformTest, public ::testing::WithParamInterface<ClockCase> {};

// The first check decodes the registers through the driver, the second asks the chip model. A
// mistake shared by the driver's set and get would pass the first and fail the second.
TEST_P(SysCtlClockTable, ReportedClockIsTheClockThePartRuns) {
    const ClockCase &c = GetParam();
    SysCtlClockSet(c.config);
    EXPECT_EQ(SysCtlClockGet(), c.hz);
    EXPECT_EQ(hostChip().clock.hz(), c.hz);
}

// Both PLL rows divide the same 200 MHz: 200 / 2.5 = 80 and 200 / 5 = 40. The crystal and the
// internal oscillator both give 16 MHz, so their rates alone do not tell which source was
// selected; the last row is 16 / 4 = 4 MHz.
const ClockCase kClocks[] = {
    {"pll_80MHz", kClock80MHz, 80000000},
    {"pll_40MHz", SYSCTL_SYSDIV_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN, 40000000},
    {"crystal", SYSCTL_SYSDIV_1 | SYSCTL_USE_OSC | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN, 16000000},
    {"piosc", SYSCTL_SYSDIV_1 | SYSCTL_USE_OSC | SYSCTL_OSC_INT, 16000000},
    {"piosc_div4", SYSCTL_SYSDIV_1 | SYSCTL_USE_OSC | SYSCTL_OSC_INT4, 4000000},
};
// The name becomes part of the test's name, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Configs, SysCtlClockTable, ::testing::ValuesIn(kClocks),
                         [](const ::testing::TestParamInfo<ClockCase> &p) { return std::string(p.param.name); });

// The table starts each case from reset; here the PLL is entered from a 4 MHz clock and then left
// again, so state kept from the previous configuration would show.
TEST_F(SysCtlClock, PllAfterOscillatorAndBack) {
    SysCtlClockSet(SYSCTL_SYSDIV_1 | SYSCTL_USE_OSC | SYSCTL_OSC_INT4);
    SysCtlClockSet(kClock80MHz);
    EXPECT_EQ(SysCtlClockGet(), 80000000u);
    SysCtlClockSet(SYSCTL_SYSDIV_1 | SYSCTL_USE_OSC | SYSCTL_OSC_INT);
    EXPECT_EQ(SysCtlClockGet(), 16000000u);
    EXPECT_EQ(hostChip().clock.hz(), 16000000u);
}

using SysCtlPeripheral = PlatformTest;

TEST_F(SysCtlPeripheral, EnabledPeripheralIsReadyAtOnce) {
    EXPECT_FALSE(SysCtlPeripheralReady(SYSCTL_PERIPH_UART1));
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART1);
    EXPECT_TRUE(SysCtlPeripheralReady(SYSCTL_PERIPH_UART1));
    // Accessible right away (the host aborts on an access to a gated block).
    EXPECT_EQ(reg(UART1_BASE + UART_O_FR), UART_FR_TXFE | UART_FR_RXFE);
    EXPECT_FALSE(SysCtlPeripheralReady(SYSCTL_PERIPH_UART0)) << "only the named instance";
    EXPECT_EQ(reg(SYSCTL_BASE + 0x618), 0x2u) << "RCGCUART bit 1 only";
}

TEST_F(SysCtlPeripheral, ResetRestoresRegistersAndLeavesItReady) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART1);
    // Any non-zero value would do: it has to differ from the 0 expected after the reset.
    setReg(UART1_BASE + UART_O_IBRD, 43);
    SysCtlPeripheralReset(SYSCTL_PERIPH_UART1);
    EXPECT_TRUE(SysCtlPeripheralReady(SYSCTL_PERIPH_UART1));
    EXPECT_EQ(reg(UART1_BASE + UART_O_IBRD), 0u);
    // The reset bit has to be set and then cleared again; a bit left at 1 would hold the block in
    // reset.
    EXPECT_EQ(reg(SYSCTL_BASE + 0x518), 0u) << "SRUART released";
}

TEST_F(SysCtlPeripheral, DisableGatesTheClock) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_TIMER4);
    SysCtlPeripheralDisable(SYSCTL_PERIPH_TIMER4);
    EXPECT_FALSE(SysCtlPeripheralReady(SYSCTL_PERIPH_TIMER4));
}

TEST_F(SysCtlPeripheral, DelayCostsThreeCyclesPerCount) {
    const uint64_t before = cycles();
    SysCtlDelay(1000);
    EXPECT_EQ(cycles() - before, 3000u);
    // A loop that decremented before testing would wrap from 0 and run about 2^32 times.
    SysCtlDelay(0);
    EXPECT_EQ(cycles() - before, 3000u) << "count 0 returns at once";
}

} // namespace
