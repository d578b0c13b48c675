// The console through UART0 as InitConsole brings it up: exact bytes on the line, the ring's
// capacity and dropping rule, interrupt-driven draining, and the receive ring.
#include "platform_fixture.h"

#include <string>

#include "gpio.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "interrupt.h"
#include "pin_map.h"
#include "uartstdio.h"

namespace {

class Console : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        SysCtlClockSet(kClock80MHz);
        SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
        GPIOPinConfigure(GPIO_PA0_U0RX);
        GPIOPinConfigure(GPIO_PA1_U0TX);
        GPIOPinTypeUART(GPIO_PORTA_BASE, GPIO_PIN_0 | GPIO_PIN_1);
        hostSetVector(INT_UART0, UARTStdioIntHandler);
        UARTStdioInit(0);
        UARTStdioConfig(0, 921600, SysCtlClockGet());
    }
};

TEST_F(Console, InitAloneRunsAt115200AndConfigSwitchesTo921600) {
    EXPECT_NEAR(hostChip().uart(0).baud(), 921600.0, 9216.0);
    UARTStdioInit(0);
    EXPECT_NEAR(hostChip().uart(0).baud(), 115200.0, 1152.0);
    EXPECT_TRUE(IntIsEnabled(INT_UART0));
}

TEST_F(Console, NewlineGoesOutAsCrLf) {
    UARTprintf("a\nb=%d\n\n", 5);
    EXPECT_EQ(hostDrainUart(0), "a\r\nb=5\r\n\r\n");
}

TEST_F(Console, PrintReturnsBeforeTheLineHasSentAndTheInterruptEmptiesTheRing) {
    const std::string text(1000, 'q');
    UARTprintf("%s", text.c_str());
    // A thousand bytes take 10.9 ms at 921600 baud; the call has returned long before.
    EXPECT_LT(UARTTxBytesFree(), 1024 - 900);
    EXPECT_LT(hostUartTx(0).size(), 10u);
    // No further console calls: only the UART0 interrupt can move the rest out of the ring.
    hostAdvanceSeconds(0.012);
    EXPECT_EQ(hostUartTx(0), text);
    EXPECT_EQ(UARTTxBytesFree(), 1024);
}

TEST_F(Console, CallThatOverflowsTheRingKeepsExactly1024Bytes) {
    UARTprintf("%s", std::string(1500, 'x').c_str());
    EXPECT_EQ(hostDrainUart(0), std::string(1024, 'x'));
    EXPECT_EQ(UARTTxDroppedBytes(), 476u) << "what did not fit is counted";
}

// Once a byte did not fit, the rest of that call is dropped, even where a later, shorter piece
// would have fitted; CR LF go in as a pair or not at all. The next call starts afresh.
TEST_F(Console, RestOfTheCallIsDroppedOnceFull) {
    UARTprintf("%s", std::string(1500, 'x').c_str());
    const int room = UARTTxBytesFree(); // what the FIFO took when the ring was primed
    ASSERT_GT(room, 1);
    UARTprintf("%s\nz", std::string(room - 1, 'y').c_str());
    EXPECT_EQ(hostDrainUart(0), std::string(1024, 'x') + std::string(room - 1, 'y'));
    UARTprintf("ok\n");
    EXPECT_EQ(hostDrainUart(0), "ok\r\n");
    EXPECT_EQ(UARTTxDroppedBytes(), 476u + 2u) << "the text characters dropped, the LF once";
    UARTStdioConfig(0, 921600, SysCtlClockGet());
    EXPECT_EQ(UARTTxDroppedBytes(), 0u) << "counted from the set-up";
}

TEST_F(Console, TextFromAnInterruptHandlerJoinsTheQueue) {
    IntRegister(INT_TIMER4A, [] { UARTprintf("[isr]"); });
    IntEnable(INT_TIMER4A);
    UARTprintf("%s", std::string(100, 'f').c_str());
    hostChip().nvic.setPending(INT_TIMER4A - 16);
    hostServiceInterrupts();
    UARTprintf("end\n");
    EXPECT_EQ(hostDrainUart(0), std::string(100, 'f') + "[isr]end\r\n");
}

TEST_F(Console, ReceivedBytesReachUARTgetc) {
    EXPECT_EQ(UARTgetc(), -1);
    hostUartSend(0, std::string("hi"));
    hostAdvanceSeconds(0.001);
    EXPECT_EQ(UARTgetc(), 'h');
    EXPECT_EQ(UARTgetc(), 'i');
    EXPECT_EQ(UARTgetc(), -1);
    hostUartSend(0, std::string("z")); // below the FIFO level: the receive time-out delivers it
    hostAdvanceSeconds(0.001);
    EXPECT_EQ(UARTgetc(), 'z');
}

TEST_F(Console, ReceiveRingKeepsTheFirst128Bytes) {
    std::string sent;
    for (int i = 0; i < 200; ++i) sent += char(i);
    hostUartSend(0, sent);
    hostAdvanceSeconds(0.01);
    std::string got;
    for (int c; (c = UARTgetc()) >= 0;) got += char(c);
    EXPECT_EQ(got, sent.substr(0, 128));
}

} // namespace
