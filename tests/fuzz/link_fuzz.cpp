// libFuzzer target over the whole UART1 receive path: bytes arrive on the UART1 model's RX line
// as the sensor would send them, the receive interrupt (vorelUartIntHandler) moves them into the
// ring and runs the framer (rxCB), and the main loop's decoder (processPkt) takes every framed
// packet. The input mixes raw bytes with well-formed stream packets and answers, so the fuzzer
// reaches the framer's deeper states quickly.
//
// Input layout:
//   byte 0   set-up: bits 0-2 stream slot layout, bit 3 debug3, bit 4 debug6, bit 5 debug0,
//            bit 6 a pending Euler request, bit 7 header options left off (framer before init)
//   then ops, each an op byte followed by its operands:
//     0x00-0x2F  stream packet: 4 time-stamp bytes, then data bytes taken from the input
//     0x30-0x37  answer: echo byte, length byte, data bytes taken from the input
//     0x38       rxCB called directly: newBytes (2 bytes, signed), index (2 bytes, signed)
//     0x39       processPkt on the buffer whatever the count says
//     0x3A-0xFF  raw line bytes: (op - 0x3A) % 64 + 1 bytes from the input
// Every input is bounded: at most kMaxOps ops, each a bounded amount of emulated time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpio.h"
#include "host_board.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "pin_map.h"
#include "sysctl.h"
#include "uartstdio.h"
#include "utils/debugutils.h"
#include "utils/timestamp.h"
#include "vorel/CVOREL.h"
#include "zupt/nav_eq.h"

#include "../unit/link/sensor_wire.h"

namespace {

constexpr int kMaxOps = 256;
constexpr int kMaxDecodesPerOp = 8;

struct Layout {
    uint8_t slots[8];
};
const Layout kLayouts[8] = {
    {{0x41, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, // the system's own stream
    {{0x41, 0xFF, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {{0x00, 0x41, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {{0x2C, 0x26, 0x27, 0x01, 0x28, 0xFF, 0xFF, 0xFF}},
    {{0x41, 0x10, 0x42, 0x50, 0xFF, 0xFF, 0xFF, 0xFF}}, // unknown slot codes
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}}, // 96 data bytes: longer than `pkt`
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x2C, 0xFF}}, // 92 data bytes: exactly fills `pkt`
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, // empty stream
};

struct Input {
    const uint8_t *p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (n == 0) {
            return 0;
        }
        n--;
        return *p++;
    }
};

class FuzzLink : public CVOREL {
public:
    FuzzLink() : CVOREL(921600) {}
};

void bringUpBoard() {
    hostReset();
    nav_reset_for_test();
    linkResetForTest();
    isLEDsInit = 0;
    isInitialized = false;
    SysCtlClockSet(SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
    GPIOPinConfigure(GPIO_PA0_U0RX);
    GPIOPinConfigure(GPIO_PA1_U0TX);
    GPIOPinTypeUART(GPIO_PORTA_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    UARTStdioInit(0);
    UARTStdioConfig(0, 921600, SysCtlClockGet());
    hostSetVector(INT_UART0, UARTStdioIntHandler);
    hostSetVector(INT_UART1, vorelUartIntHandler);
}

using sensorwire::packet;

void lineSends(const std::vector<uint8_t> &bytes) {
    if (bytes.empty()) {
        return;
    }
    hostUartSend(1, bytes);
    hostAdvanceSeconds((double)(bytes.size() + 2) * hostChip().uart(1).byteTimeSeconds());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    bringUpBoard();
    FuzzLink link;
    const uint8_t setup = in.byte();
    if (!(setup & 0x80)) {
        link.init(false);
    }
    const Layout &layout = kLayouts[setup & 0x07];
    for (int i = 0; i < 8; i++) {
        link.addStreamCmd(i, layout.slots[i]);
    }
    if (setup & 0x40) {
        link.requestCEulers(false);
    }
    link.startSteam(false);
    debug3 = (setup & 0x08) != 0;
    debug6 = (setup & 0x10) != 0;
    debug0 = (setup & 0x20) != 0;

    for (int ops = 0; ops < kMaxOps && !in.empty(); ops++) {
        const uint8_t op = in.byte();
        std::vector<uint8_t> bytes;
        if (op < 0x30) {
            uint32_t ts = 0;
            for (int k = 0; k < 4; k++) {
                ts = (ts << 8) | in.byte();
            }
            std::vector<uint8_t> d((size_t)expectedStreamPktLen);
            for (uint8_t &b : d) {
                b = in.byte();
            }
            bytes = packet(0xFF, ts, d);
        } else if (op < 0x38) {
            uint8_t echo = in.byte();
            std::vector<uint8_t> d(in.byte());
            for (uint8_t &b : d) {
                b = in.byte();
            }
            bytes = packet(echo, 0x12345678u, d);
        } else if (op == 0x38) {
            int16_t nb = (int16_t)((in.byte() << 8) | in.byte());
            int16_t ix = (int16_t)((in.byte() << 8) | in.byte());
            expectedNumBytes = rxCB(rxBuf, nb, ix);
        } else if (op == 0x39) {
            link.processPkt(pkt);
        } else {
            int n = (op - 0x3A) % 64 + 1;
            for (int k = 0; k < n; k++) {
                bytes.push_back(in.byte());
            }
        }
        lineSends(bytes);
        for (int k = 0; k < kMaxDecodesPerOp && newPktCnt > 0; k++) {
            link.processPkt(pkt);
        }
        // The framer's bookkeeping stays inside its ring and buffers.
        if (curPktStartIdx < 0 || curPktStartIdx > 255 || rxIdx < 0 || rxIdx > 255 ||
            lastCmdIdx < 0 || lastCmdIdx > 2 || nextCmdIdx < 0 || nextCmdIdx > 2) {
            __builtin_trap();
        }
    }
    return 0;
}
