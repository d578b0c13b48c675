// A board as the navigation image sets it up before its modules run: the chip model at reset,
// the 80 MHz clock, and the console on UART0 at 921600 baud with its interrupt bound, so that
// what a module prints can be read back as the bytes that left the UART0 line.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "gpio.h"
#include "host_board.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "pin_map.h"
#include "sysctl.h"
#include "uartstdio.h"

constexpr uint32_t kClock80MHz = SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN;

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostReset();
        SysCtlClockSet(kClock80MHz);
        SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
        GPIOPinConfigure(GPIO_PA0_U0RX);
        GPIOPinConfigure(GPIO_PA1_U0TX);
        GPIOPinTypeUART(GPIO_PORTA_BASE, GPIO_PIN_0 | GPIO_PIN_1);
        hostSetVector(INT_UART0, UARTStdioIntHandler);
        UARTStdioInit(0);
        UARTStdioConfig(0, 921600, SysCtlClockGet());
        hostDrainUart(0);
    }
    // Everything printed since the last call, as sent on the line ("\n" goes out as "\r\n").
    std::string console() { return hostDrainUart(0); }
};
