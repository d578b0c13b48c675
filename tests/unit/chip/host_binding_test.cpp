// The host binding: register accessors reach the chip model, time moves with delays, interrupts
// are dispatched through bound vectors under PRIMASK without nesting, serial back-doors.
#include <gtest/gtest.h>

#include "host_board.h"
#include "hw_access.h"
#include "hw_memmap.h"

namespace {

constexpr uint32_t kRcgcUart = SYSCTL_BASE + 0x618;
constexpr uint32_t kDr = 0x000, kFr = 0x018, kIbrd = 0x024, kFbrd = 0x028, kLcrh = 0x02C,
                   kCtl = 0x030, kIfls = 0x034, kIm = 0x038, kIcr = 0x044;

// 16 MHz / (16 * 8) = 125000 baud, 8N1 with FIFOs, RX interrupt at 2 characters.
void openUart(uint32_t base, int n) {
    // Read-modify-write keeps the gate of a UART that is already open.
    hwWrite32(kRcgcUart, hwRead32(kRcgcUart) | (1u << n));
    // One loop is three cycles, the time a peripheral needs after its gate opens before its
    // registers may be used.
    cpuDelayLoop(1);
    hostConnectUartPins(n);
    // The UART is off while its divisors and line control change. LCRH is written after the
    // divisors because that write is what makes new divisors take effect.
    hwWrite32(base + kCtl, 0);
    hwWrite32(base + kIbrd, 8);
    hwWrite32(base + kFbrd, 0);
    hwWrite32(base + kLcrh, 0x70);
    hwWrite32(base + kIfls, 0x00);
    hwWrite32(base + kCtl, 0x301);
}

std::string gReceived;
int gCalls = 0;
// Clears RX and receive time-out (0x50) before reading, so an interrupt raised by a byte that
// lands during the drain is not wiped. The loop reads until FR bit 0x10, receive FIFO empty, is
// set.
void drainUart1() {
    ++gCalls;
    hwWrite32(UART1_BASE + kIcr, 0x50);
    while (!(hwRead32(UART1_BASE + kFr) & 0x10u)) gReceived += char(hwRead32(UART1_BASE + kDr) & 0xFF);
}

class HostBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The chip and the globals below outlive a single test. The handlers are plain functions
        // and can only report through globals, so both are cleared before each test.
        hostReset();
        gReceived.clear();
        gCalls = 0;
    }
    // The interrupt wiring a UART1 receive test needs: handler, RX interrupt, NVIC enable.
    void uart1Interrupts() {
        openUart(UART1_BASE, 1);
        // Vectors are bound by exception number, which is the interrupt number plus 16: UART1 is
        // interrupt 6, hence 22 here and bit 6 in NVIC_EN0.
        hostSetVector(22, drainUart1);
        hwWrite32(UART1_BASE + kIm, 0x10);
        hwWrite32(NVIC_EN0, 1u << 6);
    }
};

TEST_F(HostBindingTest, AccessorsReachTheChipAndDelaysMoveTime) {
    // Accesses are made free of charge so that the 3000 cycles measured below come from the delay
    // loop alone, at three cycles a turn.
    hostSetAccessCycles(0);
    hwWrite32(kRcgcUart, 0x01);
    EXPECT_EQ(hostChip().sysctl.clockEnabled(6), 0x01u);
    const uint64_t c0 = hostChip().clock.cycles();
    cpuDelayLoop(1000);
    EXPECT_EQ(hostChip().clock.cycles() - c0, 3000u);
    // 0x90 is both FIFOs empty. The read also needs the UART to be ready, which the delay has
    // taken care of.
    EXPECT_EQ(hwRead32(UART0_BASE + kFr), 0x90u);
    hostSetAccessCycles(1);
    hwRead32(UART0_BASE + kFr);
    EXPECT_EQ(hostChip().clock.cycles() - c0, 3001u) << "one bus cycle per access";
}

TEST_F(HostBindingTest, ReceiveInterruptRunsAsTheBytesArrive) {
    uart1Interrupts();
    hostUartSend(1, std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")); // 36 bytes > one FIFO
    // A byte takes 10 bits, or 80 us, so all 36 arrive in 2.88 ms. With the trigger at two
    // characters that makes 36 / 2 = 18 interrupts.
    hostAdvanceSeconds(0.01);
    EXPECT_EQ(gReceived, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") << "no overrun: drained as it filled";
    EXPECT_EQ(gCalls, 18) << "one interrupt per second byte";
    EXPECT_EQ(hostChip().uart(1).overruns(), 0u);
}

TEST_F(HostBindingTest, PrimaskHoldsInterruptsUntilEnabled) {
    uart1Interrupts();
    // Both calls return the PRIMASK value from before the change: 0 here, 1 from cpuIrqEnable()
    // below.
    EXPECT_EQ(cpuIrqDisable(), 0u);
    EXPECT_EQ(cpuPrimask(), 1u);
    hostUartSend(1, std::string("ab"));
    hostAdvanceSeconds(0.001);
    EXPECT_EQ(gCalls, 0);
    EXPECT_EQ(cpuIrqEnable(), 1u);
    // No time is advanced in between, so the handler has run inside cpuIrqEnable() itself.
    EXPECT_EQ(gCalls, 1) << "taken as soon as PRIMASK clears";
    EXPECT_EQ(gReceived, "ab");
}

int gTimeouts = 0;
uint64_t gTimeoutPs = 0;
void timeoutHandler() {
    ++gTimeouts;
    // Read before any register access, since accesses can cost bus cycles and would shift the
    // measured time.
    gTimeoutPs = hostChip().clock.nowPs();
    hwWrite32(UART1_BASE + kIcr, 0x50);
    while (!(hwRead32(UART1_BASE + kFr) & 0x10u)) gReceived += char(hwRead32(UART1_BASE + kDr) & 0xFF);
}

// A byte handed over by a device on the line (not by a register access) still starts the
// receive time-out: the lone byte is taken 32 bit periods after it arrived.
TEST_F(HostBindingTest, LoneByteFromTheLineIsTakenAtTheReceiveTimeOut) {
    openUart(UART1_BASE, 1);
    hostSetVector(22, timeoutHandler);
    // One byte stays below the two-character RX trigger, so only the time-out can cause the
    // interrupt.
    hwWrite32(UART1_BASE + kIm, 0x50); // RX and RT
    hwWrite32(NVIC_EN0, 1u << 6);
    // SetUp() does not clear this counter.
    gTimeouts = 0;
    const uint64_t t0 = hostChip().clock.nowPs();
    hostUartSend(1, std::string("x"));
    hostAdvanceSeconds(0.01);
    EXPECT_EQ(gTimeouts, 1);
    EXPECT_EQ(gReceived, "x");
    // arrival after 10 bits, time-out 32 bits later, at 125000 baud: 336 us
    EXPECT_NEAR(double(gTimeoutPs - t0) * 1e-12, 42 * 8e-6, 0.5e-6);
}

void slowHandler() {
    ++gCalls;
    hwWrite32(UART1_BASE + kIcr, 0x50);
    while (!(hwRead32(UART1_BASE + kFr) & 0x10u)) gReceived += char(hwRead32(UART1_BASE + kDr) & 0xFF);
    // Only the first call lingers. It has drained "ab", and the 1 ms is ample for "cd", due within
    // 160 us, to arrive while the handler is still active.
    if (gCalls == 1) {
        EXPECT_TRUE(hostInHandler());
        hostAdvanceSeconds(0.001); // more bytes arrive meanwhile: no nested entry
        EXPECT_EQ(gCalls, 1);
    }
}

TEST_F(HostBindingTest, HandlersDoNotNest) {
    uart1Interrupts();
    hostSetVector(22, slowHandler);
    hostUartSend(1, std::string("abcd"));
    hostAdvanceSeconds(0.002);
    EXPECT_EQ(gCalls, 2) << "the bytes that came during the first handler are taken after it";
    EXPECT_EQ(gReceived, "abcd");
}

TEST_F(HostBindingTest, TransmittedBytesAreCapturedAsTheyLeaveTheLine) {
    openUart(UART0_BASE, 0);
    for (char ch : std::string("hello\r\n")) hwWrite32(UART0_BASE + kDr, uint8_t(ch));
    // Seven bytes fit the FIFO, so the writes finish long before the first byte has been shifted
    // out.
    EXPECT_EQ(hostUartTx(0), "") << "nothing has left the line yet";
    const uint64_t t0 = hostChip().clock.nowPs();
    EXPECT_EQ(hostDrainUart(0), "hello\r\n");
    const double seconds = double(hostChip().clock.nowPs() - t0) * 1e-12;
    // Seven bytes take 560 us. The margin is one byte time plus 1 us either way.
    EXPECT_GE(seconds, 7 * 80e-6 - 81e-6) << "about seven byte times at 125000 baud";
    EXPECT_LT(seconds, 7 * 80e-6 + 81e-6);
    // Draining hands over the captured text and leaves the buffer empty.
    EXPECT_EQ(hostUartTx(0), "");
}

TEST_F(HostBindingTest, UnmodelledAccessAbortsByDefault) {
    // Each death test runs in a child process, so the abort leaves this process and its chip as
    // they were.
    EXPECT_DEATH(hwRead32(0x40008000), "chip model fault.*no peripheral");
    EXPECT_DEATH(hwRead32(UART1_BASE + kFr), "clock is off");
}

TEST_F(HostBindingTest, CaughtFaultsAreRecorded) {
    // From here a fault is recorded instead of ending the process. The setting must precede the
    // access that faults.
    hostCatchFaults(true);
    hwRead32(UART1_BASE + kFr);
    ASSERT_EQ(hostFaults().size(), 1u);
    EXPECT_NE(hostFaults()[0].find("read 0x4000D018"), std::string::npos) << hostFaults()[0];
    hostReset();
    EXPECT_TRUE(hostFaults().empty());
}

// Leaves the RX source raised, so the interrupt becomes pending again each time the handler
// returns. Without a limit in the dispatcher, time would never move on.
void neverClears() { ++gCalls; }

TEST_F(HostBindingTest, HandlerThatNeverClearsItsSourceIsReported) {
    hostCatchFaults(true);
    uart1Interrupts();
    hostSetVector(22, neverClears);
    hostUartSend(1, std::string("ab"));
    hostAdvanceSeconds(0.001);
    ASSERT_FALSE(hostFaults().empty());
    EXPECT_NE(hostFaults()[0].find("interrupt storm"), std::string::npos) << hostFaults()[0];
}

TEST_F(HostBindingTest, ResetGivesAFreshChip) {
    hostSetVector(22, drainUart1);
    cpuIrqDisable();
    // Moves time off zero, so that the zero after the reset proves something. The vector and
    // PRIMASK are changed above for the same reason.
    hostAdvanceSeconds(0.5);
    hostReset();
    EXPECT_EQ(hostChip().clock.nowPs(), 0u);
    EXPECT_EQ(cpuPrimask(), 0u);
    EXPECT_EQ(hostVector(22), nullptr);
}

} // namespace
