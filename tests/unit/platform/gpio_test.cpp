// GPIO: pin types, PCTL multiplexing, and the masked data store behind the LEDs.
#include "platform_fixture.h"

#include "gpio.h"
#include "hw_gpio.h"
#include "hw_memmap.h"
#include "pin_map.h"

namespace {

// Drives the GPIO functions against the chip model and checks that each changes only the pins it
// was given. Tests preload registers with bits that must survive or must be cleared, make the
// call, then compare the register or the modelled outputs. The ports need their clocks enabled
// first, which the fixture does.
constexpr uint8_t kLeds = GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_3;

class Gpio : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOF);
        SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
        SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOB);
    }
    // Ports are numbered from A = 0, so 5 is port F.
    static uint8_t leds() { return hostChip().gpio(5).outputs() & kLeds; }
};

TEST_F(Gpio, PinWriteIsOneMaskedStore) {
    GPIOPinTypeGPIOOutput(GPIO_PORTF_BASE, kLeds);
    GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_1, GPIO_PIN_1);

    // At one cycle per access, the cycle difference below counts bus accesses.
    hostSetAccessCycles(1);
    const uint64_t before = cycles();
    GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_2, 0xFF); // value bits outside `pins` do nothing
    EXPECT_EQ(cycles() - before, 1u) << "exactly one bus access: no read-back";
    EXPECT_EQ(leds(), GPIO_PIN_1 | GPIO_PIN_2);

    GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_1, 0);
    EXPECT_EQ(leds(), GPIO_PIN_2) << "pin 2 untouched by a write to pin 1";
    EXPECT_EQ(GPIOPinRead(GPIO_PORTF_BASE, kLeds), GPIO_PIN_2);
    EXPECT_EQ(GPIOPinRead(GPIO_PORTF_BASE, GPIO_PIN_1), 0);
}

TEST_F(Gpio, OutputAndUartPinTypesTouchOnlyTheirPins) {
    // Pin 1 must lose its alternate function when it becomes an output, while pin 4, not in the
    // mask, must keep it.
    setReg(GPIO_PORTF_BASE + GPIO_O_AFSEL, GPIO_PIN_1 | GPIO_PIN_4);
    GPIOPinTypeGPIOOutput(GPIO_PORTF_BASE, kLeds);
    EXPECT_EQ(reg(GPIO_PORTF_BASE + GPIO_O_DIR) & 0xFF, kLeds);
    EXPECT_EQ(reg(GPIO_PORTF_BASE + GPIO_O_DEN) & 0xFF, kLeds);
    EXPECT_EQ(reg(GPIO_PORTF_BASE + GPIO_O_AFSEL) & 0xFF, GPIO_PIN_4);

    setReg(GPIO_PORTA_BASE + GPIO_O_DIR, 0xFF);
    GPIOPinTypeUART(GPIO_PORTA_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    EXPECT_EQ(reg(GPIO_PORTA_BASE + GPIO_O_AFSEL) & 0xFF, 0x03u);
    EXPECT_EQ(reg(GPIO_PORTA_BASE + GPIO_O_DEN) & 0xFF, 0x03u);
    EXPECT_EQ(reg(GPIO_PORTA_BASE + GPIO_O_DIR) & 0xFF, 0xFCu) << "UART pins left to the UART";
}

TEST_F(Gpio, PinConfigureWritesOnlyThatPinsNibble) {
    // Starting from all ones shows that the old nibble is cleared and not just ORed: pin 1 owns
    // bits 4 to 7, which go from F to 1.
    setReg(GPIO_PORTB_BASE + GPIO_O_PCTL, 0xFFFFFFFFu);
    GPIOPinConfigure(GPIO_PB1_U1TX);
    EXPECT_EQ(reg(GPIO_PORTB_BASE + GPIO_O_PCTL), 0xFFFFFF1Fu);

    setReg(GPIO_PORTA_BASE + GPIO_O_PCTL, 0);
    GPIOPinConfigure(GPIO_PA0_U0RX);
    GPIOPinConfigure(GPIO_PA1_U0TX);
    EXPECT_EQ(reg(GPIO_PORTA_BASE + GPIO_O_PCTL), 0x00000011u);
}

} // namespace
