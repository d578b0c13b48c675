// UART: divisors from the clock, the line rate the receiver sees, FIFO byte transfer and the
// interrupt causes the sensor link relies on.
#include "platform_fixture.h"

#include <vector>

#include "hw_memmap.h"
#include "hw_uart.h"
#include "uart.h"

namespace {

// One start bit, eight data bits and one stop bit make ten bit times per byte, about 10.85 µs at
// 921600 baud.
constexpr uint32_t k8N1 = UART_CONFIG_WLEN_8 | UART_CONFIG_STOP_ONE | UART_CONFIG_PAR_NONE;

// One clock and baud rate with the divisor expected for them: the whole part in ibrd and the
// fraction in 64ths in fbrd, so the divisor is ibrd + fbrd / 64.
struct DivisorCase {
    const char *name;
    uint32_t clockConfig;
    uint32_t baud;
    uint32_t ibrd;
    uint32_t fbrd;
};

void PrintTo(const DivisorCase &c, std::ostream *os) { *os << c.name; }

class UartDivisor : public PlatformTest, public ::testing::WithParamInterface<DivisorCase> {};

// BRD = clock / (16 baud): 80e6 / (16 * 921600) = 5.425 -> 5, 0.425 * 64 + 0.5 = 27.7 -> 27.
TEST_P(UartDivisor, DivisorsAndTheRateOnTheLine) {
    const DivisorCase &c = GetParam();
    SysCtlClockSet(c.clockConfig);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART1);
    // The divisor is worked out from the clock passed in, so the clock must be set first and its
    // real rate handed over.
    UARTConfigSetExpClk(UART1_BASE, SysCtlClockGet(), c.baud, k8N1);
    EXPECT_EQ(reg(UART1_BASE + UART_O_IBRD), c.ibrd);
    EXPECT_EQ(reg(UART1_BASE + UART_O_FBRD), c.fbrd);
    EXPECT_EQ(reg(UART1_BASE + UART_O_LCRH), UART_LCRH_WLEN_8);
    EXPECT_EQ(reg(UART1_BASE + UART_O_CTL) & UART_CTL_UARTEN, 0u) << "left disabled for the rest of the set-up";
    UARTEnable(UART1_BASE);
    // Enabling also turns on the FIFOs: FEN was absent from the same register just after the
    // configuration.
    EXPECT_EQ(reg(UART1_BASE + UART_O_LCRH), UART_LCRH_WLEN_8 | UART_LCRH_FEN);
    EXPECT_EQ(reg(UART1_BASE + UART_O_CTL) & (UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE),
              UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE);
    // Rounding to 64ths moves the rate slightly. The coarsest row, 1 + 5/64 at 16 MHz, gives 16e6
    // / 17.25 = 927536 baud, 0.64 % above 921600 and inside the 1 % allowed.
    EXPECT_NEAR(hostChip().uart(1).baud(), double(c.baud), 0.01 * c.baud);
}

// Worked for the other rows: 80e6 / (16 * 115200) = 43.403 gives 43 and 26; at 16 MHz, 8.681 gives
// 8 and 44 (0.681 * 64 + 0.5 = 44.06), and 1.085 gives 1 and 5, since 5.94 is cut off rather than
// rounded.
const DivisorCase kDivisors[] = {
    {"b921600_80MHz", kClock80MHz, 921600, 5, 27},
    {"b115200_80MHz", kClock80MHz, 115200, 43, 26},
    {"b115200_16MHz", SYSCTL_SYSDIV_1 | SYSCTL_USE_OSC | SYSCTL_OSC_INT, 115200, 8, 44},
    {"b921600_16MHz", SYSCTL_SYSDIV_1 | SYSCTL_USE_OSC | SYSCTL_OSC_INT, 921600, 1, 5},
};
INSTANTIATE_TEST_SUITE_P(Rates, UartDivisor, ::testing::ValuesIn(kDivisors),
                         [](const ::testing::TestParamInfo<DivisorCase> &p) { return std::string(p.param.name); });

class Uart : public PlatformTest {
protected:
    // Brings UART1 up at 921600 baud; the clock is set before the divisors because they are
    // derived from it.
    void SetUp() override {
        PlatformTest::SetUp();
        SysCtlClockSet(kClock80MHz);
        SysCtlPeripheralEnable(SYSCTL_PERIPH_UART1);
        hostConnectUartPins(1);
        UARTConfigSetExpClk(UART1_BASE, SysCtlClockGet(), 921600, k8N1);
        UARTEnable(UART1_BASE);
    }
};

TEST_F(Uart, ReconfiguringWaitsForTheLastByteToLeave) {
    ASSERT_TRUE(UARTCharPutNonBlocking(UART1_BASE, 'a'));
    ASSERT_TRUE(UARTCharPutNonBlocking(UART1_BASE, 'b'));
    // The test advances no time itself, so both bytes must go out while this call waits for the
    // transmitter.
    UARTConfigSetExpClk(UART1_BASE, SysCtlClockGet(), 115200, k8N1);
    EXPECT_EQ(hostUartTx(1), "ab") << "both bytes sent at the old rate before the change";
    EXPECT_EQ(reg(UART1_BASE + UART_O_CTL) & UART_CTL_UARTEN, 0u);
}

TEST_F(Uart, NonBlockingPutFillsTheFifoThenRefuses) {
    std::string accepted;
    // The FIFO holds 16 bytes, but the transmitter drains it during the loop, so slightly more may
    // be accepted. The bound of 40 ends the loop should the driver never refuse.
    for (int i = 0; i < 40; ++i) {
        const char c = char('A' + i % 26);
        if (!UARTCharPutNonBlocking(UART1_BASE, uint8_t(c))) break;
        accepted += c;
    }
    EXPECT_GE(accepted.size(), 16u);
    EXPECT_LT(accepted.size(), 40u);
    EXPECT_FALSE(UARTSpaceAvail(UART1_BASE));
    // An exact match shows that no accepted byte was lost and that the refused one was not sent.
    EXPECT_EQ(hostDrainUart(1), accepted);
    EXPECT_TRUE(UARTSpaceAvail(UART1_BASE));
    EXPECT_FALSE(UARTBusy(UART1_BASE));
}

TEST_F(Uart, ReceivedBytesAndTheReceiveInterruptCause) {
    UARTFIFOLevelSet(UART1_BASE, UART_FIFO_TX1_8, UART_FIFO_RX1_8);
    UARTIntEnable(UART1_BASE, UART_INT_RX);
    EXPECT_FALSE(UARTCharsAvail(UART1_BASE));
    // Empty is reported as -1, outside the range of a byte, so the 0x00 received below still
    // counts as data.
    EXPECT_EQ(UARTCharGetNonBlocking(UART1_BASE), -1);

    hostUartSend(1, std::vector<uint8_t>{0xFE, 0x18, 0x00});
    // Three bytes take about 33 µs on the line, so 1 ms leaves ample room.
    hostAdvanceSeconds(0.001);
    // RX at 1/8 = 2 characters: raised once the second byte is in.
    EXPECT_TRUE(UARTIntStatus(UART1_BASE, true) & UART_INT_RX);
    EXPECT_TRUE(UARTCharsAvail(UART1_BASE));
    EXPECT_EQ(UARTCharGetNonBlocking(UART1_BASE), 0xFE);
    EXPECT_EQ(UARTCharGetNonBlocking(UART1_BASE), 0x18);
    EXPECT_EQ(UARTCharGetNonBlocking(UART1_BASE), 0x00);
    EXPECT_EQ(UARTCharGetNonBlocking(UART1_BASE), -1);
    UARTIntClear(UART1_BASE, UART_INT_RX);
    EXPECT_EQ(UARTIntStatus(UART1_BASE, true) & UART_INT_RX, 0u);
}

TEST_F(Uart, MaskedStatusShowsOnlyEnabledCauses) {
    UARTFIFOLevelSet(UART1_BASE, UART_FIFO_TX1_8, UART_FIFO_RX1_8);
    UARTIntDisable(UART1_BASE, UART_INT_OE | UART_INT_BE | UART_INT_PE | UART_INT_FE | UART_INT_RT |
                                   UART_INT_TX | UART_INT_RX);
    hostUartSend(1, std::vector<uint8_t>{1, 2});
    hostAdvanceSeconds(0.001);
    // The cause is latched in the raw status whether enabled or not; masking only hides it from
    // the masked status and the interrupt.
    EXPECT_TRUE(UARTIntStatus(UART1_BASE, false) & UART_INT_RX);
    EXPECT_EQ(UARTIntStatus(UART1_BASE, true), 0u);
}

} // namespace
