// NVIC enables across the register banks, PRIMASK, run-time vectors and the USB stub.
#include "platform_fixture.h"

#include "hw_ints.h"
#include "interrupt.h"
#include "usbdevice.h"

namespace {

using Interrupts = PlatformTest;

// 47 is the last line of bank 0, 48 the first of bank 1; 154 the last vector.
TEST_F(Interrupts, EnableAndDisableEachLineAlone) {
    const uint32_t lines[] = {INT_UART0, INT_UART1, 47, 48, INT_USB0, INT_TIMER4A, 154};
    for (uint32_t n : lines) {
        SCOPED_TRACE(n);
        IntEnable(n);
        EXPECT_TRUE(IntIsEnabled(n));
        EXPECT_TRUE(hostChip().nvic.enabled(int(n) - 16));
    }
    IntDisable(INT_UART1);
    IntDisable(48);
    for (uint32_t n : lines) {
        SCOPED_TRACE(n);
        // Five lines must survive the two disables, so a driver that cleared a whole bank instead
        // of one bit fails here.
        const bool off = n == INT_UART1 || n == 48;
        EXPECT_EQ(IntIsEnabled(n), !off);
        EXPECT_EQ(hostChip().nvic.enabled(int(n) - 16), !off);
    }
}

TEST_F(Interrupts, OutOfRangeNumbersAreIgnored) {
    IntEnable(NUM_INTERRUPTS);
    EXPECT_FALSE(IntIsEnabled(NUM_INTERRUPTS));
    EXPECT_FALSE(IntIsEnabled(FAULT_NMI));
}

TEST_F(Interrupts, ConfigurableFaultEnable) {
    IntEnable(FAULT_BUS);
    EXPECT_TRUE(IntIsEnabled(FAULT_BUS));
    EXPECT_FALSE(IntIsEnabled(FAULT_USAGE));
    IntDisable(FAULT_BUS);
    EXPECT_FALSE(IntIsEnabled(FAULT_BUS));
}

TEST_F(Interrupts, MasterEnableReportsThePreviousMask) {
    EXPECT_FALSE(IntMasterDisable()) << "unmasked at reset";
    // Each call returns the mask as it stood before the call, so only the second disable reports
    // true; the two enables below mirror this.
    EXPECT_TRUE(IntMasterDisable());
    EXPECT_EQ(hostPrimask(), 1u);
    EXPECT_TRUE(IntMasterEnable());
    EXPECT_FALSE(IntMasterEnable());
    EXPECT_EQ(hostPrimask(), 0u);
}

// Shared at file scope because a vector is a plain function pointer and cannot carry a context;
// the test zeroes it before use.
int handled;
void countingHandler() { ++handled; }

TEST_F(Interrupts, RegisteredHandlerTakesTheInterrupt) {
    handled = 0;
    IntRegister(INT_TIMER4A, countingHandler);
    EXPECT_EQ(hostVector(INT_TIMER4A), countingHandler);
    IntEnable(INT_TIMER4A);
    // The request is raised directly in the NVIC model, so no timer needs to be set up or clocked.
    hostChip().nvic.setPending(INT_TIMER4A - 16);
    hostServiceInterrupts();
    EXPECT_EQ(handled, 1);
    IntUnregister(INT_TIMER4A);
    EXPECT_EQ(hostVector(INT_TIMER4A), nullptr);
}

TEST_F(Interrupts, UsbStubSilencesAStrayRequest) {
    hostSetVector(INT_USB0, USB0DeviceIntHandler);
    IntEnable(INT_USB0);
    hostChip().nvic.setPending(INT_USB0 - 16);
    hostServiceInterrupts(); // must not touch the gated USB block
    EXPECT_FALSE(IntIsEnabled(INT_USB0));
}

} // namespace
