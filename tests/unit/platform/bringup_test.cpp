// Bring-up sequences against the chip model's silicon rules. Each case runs the sequence the
// drivers used to make (replayed here register by register) and the drivers' sequence now: the
// old one is reported by the model (and misbehaves as the part would), the new one is not.
#include "platform_fixture.h"

#include <string>

#include "gpio.h"
#include "hibernate.h"
#include "hw_access.h"
#include "hw_gpio.h"
#include "hw_hibernate.h"
#include "hw_memmap.h"
#include "hw_sysctl.h"
#include "hw_uart.h"
#include "pin_map.h"
#include "uart.h"

namespace {

constexpr uint32_t k8N1 = UART_CONFIG_WLEN_8 | UART_CONFIG_STOP_ONE | UART_CONFIG_PAR_NONE;

class BringUp : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        hostCatchFaults(true);
    }
    static bool reported(const std::string &what) {
        for (const std::string &f : hostFaults())
            if (f.find(what) != std::string::npos) return true;
        return false;
    }
    static std::string faultList() {
        std::string out;
        for (const std::string &f : hostFaults()) out += "\n  " + f;
        return out;
    }
    // The old bounded wait: 2048 polls of 30 cycles, its outcome ignored.
    static void oldWait(uint32_t addr, uint32_t bit) {
        for (int i = 0; i < 2048 && !(hwRead32(addr) & bit); ++i) cpuDelayLoop(10);
    }
};

// The old SysCtlClockSet(0xC1000540): RCC and RCC2 written back to back, the crystal selected in
// the same write that starts it.
void oldClockSet80MHz() {
    uint32_t rcc = hwRead32(SYSCTL_BASE + SYSCTL_O_RCC);
    uint32_t rcc2 = hwRead32(SYSCTL_BASE + SYSCTL_O_RCC2);
    rcc = (rcc | SYSCTL_RCC_BYPASS) & ~SYSCTL_RCC_USESYSDIV;
    hwWrite32(SYSCTL_BASE + SYSCTL_O_RCC, rcc);
    rcc2 |= SYSCTL_RCC2_BYPASS2 | SYSCTL_RCC2_USERCC2;
    hwWrite32(SYSCTL_BASE + SYSCTL_O_RCC2, rcc2);
    rcc = (rcc & ~(SYSCTL_RCC_XTAL | SYSCTL_RCC_OSCSRC | SYSCTL_RCC_MOSCDIS | SYSCTL_RCC_PWRDN |
                   SYSCTL_RCC_SYSDIV)) |
          SYSCTL_RCC_XTAL_16MHZ;
    rcc2 &= ~(SYSCTL_RCC2_OSCSRC2 | SYSCTL_RCC2_PWRDN2);
    hwWrite32(SYSCTL_BASE + SYSCTL_O_MISC, SYSCTL_MISC_PLLLMIS);
    hwWrite32(SYSCTL_BASE + SYSCTL_O_RCC, rcc);
    hwWrite32(SYSCTL_BASE + SYSCTL_O_RCC2, rcc2);
    rcc2 |= 0xC1000000u & (SYSCTL_RCC2_DIV400 | SYSCTL_RCC2_SYSDIV2 | SYSCTL_RCC2_SYSDIV2LSB);
    hwWrite32(SYSCTL_BASE + SYSCTL_O_RCC2, rcc2);
    for (int i = 0; i < 65536 && !(hwRead32(SYSCTL_BASE + SYSCTL_O_RIS) & SYSCTL_RIS_PLLLRIS); ++i) cpuDelayLoop(10);
    hwWrite32(SYSCTL_BASE + SYSCTL_O_RCC, rcc & ~SYSCTL_RCC_BYPASS);
    hwWrite32(SYSCTL_BASE + SYSCTL_O_RCC2, rcc2 & ~SYSCTL_RCC2_BYPASS2);
}

TEST_F(BringUp, ClockOldSequenceIsReportedNewOneIsClean) {
    oldClockSet80MHz();
    EXPECT_TRUE(reported("RCC2 written right after RCC")) << faultList();
    EXPECT_TRUE(reported("main oscillator selected before it has powered up")) << faultList();

    hostReset();
    hostCatchFaults(true);
    EXPECT_TRUE(SysCtlClockSet(kClock80MHz));
    EXPECT_TRUE(hostFaults().empty()) << faultList();
    EXPECT_EQ(hostChip().clock.hz(), 80000000u);
    EXPECT_EQ(SysCtlClockGet(), 80000000u);
    EXPECT_NE(reg(SYSCTL_BASE + SYSCTL_O_RIS) & SYSCTL_RIS_MOSCPUPRIS, 0u) << "the crystal was waited for";
}

TEST_F(BringUp, CrystalThatNeverPowersUpFallsBackToTheInternalOscillator) {
    hostChip().sysctl.setMoscStartPs(chip::kNever);
    const uint64_t c0 = cycles();
    EXPECT_FALSE(SysCtlClockSet(kClock80MHz));
    EXPECT_TRUE(hostFaults().empty()) << faultList();
    // The wait is bounded: 250 ms at the 16 MHz it runs on, then PIOSC into the PLL.
    EXPECT_NEAR(double(cycles() - c0) / 16e6, 0.25, 0.01);
    EXPECT_EQ(hostChip().clock.hz(), 80000000u);
    EXPECT_EQ(SysCtlClockGet(), 80000000u);
    EXPECT_EQ((reg(SYSCTL_BASE + SYSCTL_O_RCC2) & SYSCTL_RCC2_OSCSRC2) >> SYSCTL_RCC2_OSCSRC2_S, 1u) << "PIOSC";
    EXPECT_NE(reg(SYSCTL_BASE + SYSCTL_O_RCC) & SYSCTL_RCC_MOSCDIS, 0u) << "the dead crystal is switched off";
}

// The old RTC bring-up: each write-complete wait gives up after 0.8 ms and is not looked at.
TEST_F(BringUp, RtcOldSequenceLosesItsWritesOnASlowCrystalNewOneWaits) {
    ASSERT_TRUE(SysCtlClockSet(kClock80MHz));
    const uint32_t ctl = HIB_BASE + HIB_O_CTL;
    for (bool old : {true, false}) {
        hostReset();
        hostCatchFaults(true);
        ASSERT_TRUE(SysCtlClockSet(kClock80MHz));
        hostChip().hib.setCrystalStartPs(chip::kPsPerSecond / 2); // 500 ms
        if (old) {
            oldWait(ctl, HIB_CTL_WRC);
            hwWrite32(ctl, hwRead32(ctl) | HIB_CTL_CLK32EN);
            oldWait(ctl, HIB_CTL_WRC);
            oldWait(ctl, HIB_CTL_WRC);
            hwWrite32(ctl, hwRead32(ctl) | HIB_CTL_RTCEN);
            oldWait(ctl, HIB_CTL_WRC);
            oldWait(ctl, HIB_CTL_WRC);
            hwWrite32(HIB_BASE + HIB_O_RTCLD, 0);
        } else {
            EXPECT_TRUE(HibernateEnableExpClk(SysCtlClockGet()));
            EXPECT_TRUE(HibernateRTCEnable());
            EXPECT_TRUE(HibernateRTCSet(0));
        }
        hostAdvanceSeconds(1.0);
        if (old) {
            EXPECT_TRUE(reported("the 32.768 kHz oscillator has not started yet")) << faultList();
            EXPECT_FALSE(hostChip().hib.counting()) << "RTCEN was lost: the time stamps stay 0";
        } else {
            EXPECT_TRUE(hostFaults().empty()) << faultList();
            EXPECT_TRUE(hostChip().hib.counting());
            EXPECT_EQ(HibernateRTCGet(), 1u);
        }
    }
}

TEST_F(BringUp, RtcWaitForTheCrystalIsBoundedInSeconds) {
    ASSERT_TRUE(SysCtlClockSet(kClock80MHz));
    hostChip().hib.setCrystalStartPs(chip::kNever);
    const double t0 = hostChip().clock.seconds();
    EXPECT_FALSE(HibernateEnableExpClk(SysCtlClockGet()));
    EXPECT_NEAR(hostChip().clock.seconds() - t0, 3.0, 0.05);
    EXPECT_FALSE(HibernateRTCEnable()) << "nothing written while write-complete is clear";
    EXPECT_FALSE(HibernateClockRunning());
    EXPECT_TRUE(HibernateClockEnabled());
    EXPECT_TRUE(hostFaults().empty()) << faultList();
}

// The old UART set-up: UARTConfigSetExpClk enabled the UART, and the FIFO and interrupt-mode
// changes came after it.
TEST_F(BringUp, UartOldSequenceReprogramsAnEnabledUartNewOneDoesNot) {
    ASSERT_TRUE(SysCtlClockSet(kClock80MHz));
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART1);
    hostConnectUartPins(1);
    const uint32_t b = UART1_BASE;
    // 921600 at 80 MHz, enabled at once.
    hwWrite32(b + UART_O_IBRD, 5);
    hwWrite32(b + UART_O_FBRD, 27);
    hwWrite32(b + UART_O_LCRH, k8N1);
    hwWrite32(b + UART_O_LCRH, hwRead32(b + UART_O_LCRH) | UART_LCRH_FEN);
    hwWrite32(b + UART_O_CTL, hwRead32(b + UART_O_CTL) | UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE);
    hwWrite32(b + UART_O_IFLS, UART_FIFO_TX7_8 | UART_FIFO_RX1_8);
    hwWrite32(b + UART_O_CTL, hwRead32(b + UART_O_CTL) & ~UART_CTL_EOT); // unchanged: allowed
    hwWrite32(b + UART_O_LCRH, hwRead32(b + UART_O_LCRH) | UART_LCRH_FEN);
    EXPECT_TRUE(reported("LCRH reprogrammed while the UART is enabled")) << faultList();

    hostClearFaults();
    UARTConfigSetExpClk(b, SysCtlClockGet(), 921600, k8N1);
    UARTFIFOLevelSet(b, UART_FIFO_TX7_8, UART_FIFO_RX1_8);
    UARTTxIntModeSet(b, UART_TXINT_MODE_FIFO);
    UARTFIFOEnable(b);
    UARTEnable(b);
    UARTEnable(b); // a second enable changes nothing
    EXPECT_TRUE(hostFaults().empty()) << faultList();
    EXPECT_NEAR(hostChip().uart(1).baud(), 921600.0, 9216.0);
    ASSERT_TRUE(UARTCharPutNonBlocking(b, 'k'));
    EXPECT_EQ(hostDrainUart(1), "k");
}

// UART2's TX pin PD7 is locked at reset: without the commit its AFSEL and DEN writes are
// ignored and the line stays idle.
TEST_F(BringUp, Uart2OnPortDNeedsPd7Committed) {
    ASSERT_TRUE(SysCtlClockSet(kClock80MHz));
    for (bool commit : {false, true}) {
        hostReset();
        hostCatchFaults(true);
        ASSERT_TRUE(SysCtlClockSet(kClock80MHz));
        SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOD);
        SysCtlPeripheralEnable(SYSCTL_PERIPH_UART2);
        if (commit) GPIOPinUnlock(GPIO_PORTD_BASE, GPIO_PIN_7);
        GPIOPinTypeUART(GPIO_PORTD_BASE, GPIO_PIN_6 | GPIO_PIN_7);
        GPIOPinConfigure(GPIO_PD6_U2RX);
        GPIOPinConfigure(GPIO_PD7_U2TX);
        UARTConfigSetExpClk(UART2_BASE, SysCtlClockGet(), 115200, k8N1);
        UARTEnable(UART2_BASE);
        ASSERT_TRUE(UARTCharPutNonBlocking(UART2_BASE, 'z'));
        EXPECT_EQ(hostDrainUart(2), commit ? "z" : "") << commit;
        if (commit) {
            EXPECT_TRUE(hostFaults().empty()) << faultList();
            EXPECT_EQ(reg(GPIO_PORTD_BASE + GPIO_O_LOCK), GPIO_LOCK_LOCKED) << "locked again";
        } else {
            EXPECT_TRUE(reported("PD7: AFSEL bit 7 clear, DEN bit 7 clear, the pin is locked")) << faultList();
        }
    }
}

} // namespace
