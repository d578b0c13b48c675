/*
 * Gives the link tests helpers that build and print bytes, and a fixture that resets the chip
 * model and the firmware's globals before a test. Bytes given to sensorSends enter the model's
 * UART1, and simulated time then advances so that the interrupt handler can take them. What the
 * firmware answers is read back through firmwareSent and console; both drain their UART, so a test
 * discards earlier output before it compares.
 */
#include "link_harness.h"

#include "sensor_wire.h"

#include <cstdio>
#include <cstring>

#include "gpio.h"
#include "host_board.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "pin_map.h"
#include "sysctl.h"
#include "timer/CTimeout.h"
#include "utils/debugutils.h"
#include "utils/timestamp.h"
#include "uartstdio.h"
#include "zupt/nav_eq.h"

Bytes hex(const char *text) {
    Bytes out;
    unsigned v;
    int used;
    // %n gives the characters consumed in this round, so text moves past one byte at a time; the
    // loop ends at the end of the string or at the first text that is not hex.
    while (sscanf(text, " %2x%n", &v, &used) == 1) {
        out.push_back((uint8_t)v);
        text += used;
    }
    return out;
}

std::string hexText(const std::string &bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", c);
        out += b;
    }
    return out;
}

std::string hexText(const Bytes &bytes) { return hexText(std::string(bytes.begin(), bytes.end())); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

void putBe32(Bytes &out, uint32_t v) { sensorwire::putBe32(out, v); }

void putBeFloat(Bytes &out, float v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    putBe32(out, u);
}

Bytes floats(std::initializer_list<float> values) {
    Bytes out;
    for (float v : values) {
        putBeFloat(out, v);
    }
    return out;
}

Bytes sensorPacket(uint8_t echo, uint32_t ts, const Bytes &data) { return sensorwire::packet(echo, ts, data); }

Bytes streamPacket(uint32_t ts, const float gyro[3], const float accel[3]) {
    return sensorPacket(0xFF, ts,
                        floats({gyro[0], gyro[1], gyro[2], accel[0], accel[1], accel[2]}));
}

void LinkBoard::SetUp() {
    hostReset();
    nav_reset_for_test();
    linkResetForTest();
    timeoutResetForTest();
    isLEDsInit = 0;       // the fresh chip's port F is not set up yet
    isInitialized = false; // nor its real-time clock
    SysCtlClockSet(SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);
    // The console's baud rate below is worked out from this clock, so a wrong value ends the
    // set-up here and the test body does not run.
    ASSERT_EQ(SysCtlClockGet(), 80000000u);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
    GPIOPinConfigure(GPIO_PA0_U0RX);
    GPIOPinConfigure(GPIO_PA1_U0TX);
    GPIOPinTypeUART(GPIO_PORTA_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    UARTStdioInit(0);
    UARTStdioConfig(0, 921600, SysCtlClockGet());
    hostSetVector(INT_UART0, UARTStdioIntHandler);
    hostSetVector(INT_UART1, vorelUartIntHandler);
}

void LinkBoard::TearDown() { linkResetForTest(); }

double LinkBoard::byteTime() { return hostChip().uart(1).byteTimeSeconds(); }

void LinkBoard::sensorSends(const Bytes &bytes) {
    hostUartSend(1, bytes);
    // A 32-byte packet, for example, advances the clock by 34 byte times.
    hostAdvanceSeconds((double)(bytes.size() + 2) * byteTime());
}

std::string LinkBoard::firmwareSent() { return hostDrainUart(1); }

std::string LinkBoard::console() {
    std::string raw = hostDrainUart(0);
    std::string out;
    for (size_t i = 0; i < raw.size(); i++) {
        // A lone '\r', even as the last character, stays in the text.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            continue;
        }
        out += raw[i];
    }
    return out;
}

void startRawStream(TestLink &link) {
    link.init(false);
    link.addStreamCmd(0, 0x41);
    link.addStreamCmd(1, 0x42);
    link.startSteam(false);
    hostDrainUart(1);
    hostDrainUart(0);
}
