// libFuzzer target over the whole UART1 receive path: bytes arrive on the UART1 model's RX line
// as the sensor would send them, the receive interrupt (vorelUartIntHandler) moves them into the
// ring and runs the framer (rxCB), and the main loop's decoder (processPkt) takes every framed
// packet. The input mixes raw bytes with well-formed stream packets and answers, so the fuzzer
// reaches the framer's deeper states quickly.
//
// Besides the sanitizers, every input checks behaviour (a failed property traps):
//   - after each op: newPktCnt >= 0; the framer's state one it can enter, its byte counts and
//     ring positions in range; packets framed = decoded + refused + pending (less the decoder
//     calls made with nothing pending); the navigation inputs finite and within the sensor's
//     full-scale limits (only readings the decoder accepted ever reach them);
//   - a clean stretch (op 0x3A): well-formed stream packets with readings the sensor can
//     measure, time stamps one stream interval apart, on a line with nothing else on it. Noise
//     before it may cost the first few packets (framing, then re-establishing the time stamp
//     reference); from the sixth on each must be decoded with exactly the values sent.
//
// Input layout:
//   byte 0   set-up: bits 0-2 stream slot layout, bit 3 debug3, bit 4 debug6, bit 5 debug0,
//            bit 6 a pending Euler request, bit 7 header options left off (framer before init)
//   then ops, each an op byte followed by its operands:
//     0x00-0x2F  stream packet: 4 time-stamp bytes, then data bytes taken from the input
//     0x30-0x37  answer: echo byte, length byte, data bytes taken from the input
//     0x38       rxCB called directly: newBytes (2 bytes, signed), index (2 bytes, signed)
//     0x39       processPkt on the buffer whatever the count says
//     0x3A       clean stretch: count byte (6..13 packets), 4 time-stamp bytes, 6 bytes of
//                readings per packet (signed 16-bit rate and acceleration seeds, see below)
//     0x3B-0xFF  raw line bytes: (op - 0x3B) % 64 + 1 bytes from the input
// Every input is bounded: at most kMaxOps ops, each a bounded amount of emulated time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
constexpr uint32_t kStreamIntervalUs = 1250;
constexpr int kCleanLostAtMost = 5;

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

// Decoder calls made while nothing was pending: they decode the buffer again, consume nothing.
uint32_t unbackedDecodes = 0;

// A failed property names itself on stderr, then traps (libFuzzer keeps the input).
#define require(property) requireAt((property), #property, __LINE__)
void requireAt(bool holds, const char *what, int line) {
    if (!holds) {
        fprintf(stderr, "link_fuzz.cpp:%d: property failed: %s (state %d pktByteCnt %d curLen %d header %d; framed %u unbacked %u decoded %u refused %u pending %d)\n", line, what, (int)state, pktByteCnt, curLen, headerByteCnt, framedPktCnt, unbackedDecodes, decodedPktCnt, refusedPktCnt, newPktCnt);
        __builtin_trap();
    }
}


bool decode(FuzzLink &link) {
    // Whether a packet is pending, looked at with the interrupt masked. With one pending the
    // call runs with the interrupt on (the count can only grow meanwhile: the call consumes
    // one); with none, masked, so that nothing framed during it makes it one that consumes and
    // the count of such calls stays exact.
    const bool on = maskLinkInterrupt();
    const bool pending = newPktCnt > 0;
    if (pending) {
        restoreLinkInterrupt(on);
    } else {
        unbackedDecodes++;
    }
    const bool ok = link.processPkt(pkt);
    if (!pending) {
        restoreLinkInterrupt(on);
    }
    require(newPktCnt >= 0);
    return ok;
}

bool within(const float v[3], float limit) {
    for (int i = 0; i < 3; i++) {
        if (!(v[i] <= limit && v[i] >= -limit)) { // false for NaN
            return false;
        }
    }
    return true;
}

void checkInvariants() {
    // The framer's bookkeeping stays inside its ring and buffers.
    require(curPktStartIdx >= 0 && curPktStartIdx <= 255 && rxIdx >= 0 && rxIdx <= 255);
    require(lastCmdIdx >= 0 && lastCmdIdx <= 2 && nextCmdIdx >= 0 && nextCmdIdx <= 2);
    require(state == PKT_ID || state == PKT_LEN || state == PKT_BODY);
    require(curLen >= 0 && curLen <= 255 && expLen >= 0 && expLen <= 255);
    require(pktByteCnt >= 0 && pktByteCnt <= headerByteCnt + curLen); // the last packet's total at most
    require(newPktCnt >= 0);
    require(framedPktCnt + unbackedDecodes == decodedPktCnt + refusedPktCnt + (uint32_t)newPktCnt);
    // Slightly above the limits: the conversion to navigation units rounds.
    require(within(angular_rates_in, RATE_LIMIT_RAD_PER_S * 1.0001f));
    require(within(accelerations_in, ACCEL_LIMIT * 1.0001f));
}

// A reading value the sensor can measure whose four wire bytes hold neither 0xFE nor 0xFF, so
// that no byte of a clean packet but its ID byte looks like an ID byte or a stream echo.
float cleanValue(float v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    for (int s = 0; s < 32; s += 8) {
        uint32_t b = (u >> s) & 0xFF;
        if (b >= 0xFE) {
            u = (u & ~(0xFFu << s)) | (0xFDu << s);
        }
    }
    memcpy(&v, &u, 4);
    return v;
}

bool hasIdLikeByte(uint32_t ts) {
    for (int s = 0; s < 32; s += 8) {
        if (((ts >> s) & 0xFF) >= 0xFE) {
            return true;
        }
    }
    return false;
}

// Values in a reading of `code` on the wire (4 bytes each), as the decoder's size table has it.
int valuesOf(uint8_t code) {
    if (code == CMD_QUAT) {
        return 4;
    }
    if (code == CMD_TEMP_F) {
        return 1;
    }
    return code >= 0x01 && code <= 0x42 ? 3 : 0;
}

float beFloat(const uint8_t *p) {
    uint32_t u = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
    float v;
    memcpy(&v, &u, 4);
    return v;
}

// The navigation inputs a stream packet with these data must leave (slots in order, the later
// writing over the earlier); false in `wrote*` for an input no slot writes.
struct Inputs {
    float rates[3], accel[3];
    bool wroteRates, wroteAccel;
};
Inputs expectedInputs(const Layout &layout, const std::vector<uint8_t> &data) {
    Inputs e{};
    size_t off = 0;
    for (uint8_t code : layout.slots) {
        const int n = valuesOf(code);
        float v[3] = {0, 0, 0};
        for (int j = 0; j < 3 && j < n; j++) {
            v[j] = beFloat(&data[off + 4 * (size_t)j]);
        }
        for (int j = 0; j < 3; j++) {
            if (code == CMD_R_GYRO) {
                e.rates[j] = v[j] * RADPERDEG * RAW_RATE_DEG_PER_COUNT;
            } else if (code == CMD_C_GYRO) {
                e.rates[j] = v[j];
            } else if (code == CMD_R_ACCEL) {
                e.accel[j] = v[j] / RAW_ACCEL_COUNTS_PER_UNIT;
            } else if (code == CMD_C_ACCEL) {
                e.accel[j] = v[j];
            }
        }
        e.wroteRates = e.wroteRates || code == CMD_R_GYRO || code == CMD_C_GYRO;
        e.wroteAccel = e.wroteAccel || code == CMD_R_ACCEL || code == CMD_C_ACCEL;
        off += 4 * (size_t)n;
    }
    return e;
}

bool same(const float a[3], const float b[3]) { return memcmp(a, b, 3 * sizeof(float)) == 0; }

// The clean-stretch op (layout at the top).
void cleanStretch(FuzzLink &link, Input &in, const Layout &layout) {
    const int count = 6 + in.byte() % 8;
    uint32_t ts = 0;
    for (int k = 0; k < 4; k++) {
        ts = (ts << 8) | in.byte();
    }
    // Stamps of the stretch with no byte that looks like an ID byte or a stream echo.
    for (int tries = 0; tries < 4096; tries++) {
        bool ok = true;
        for (int k = 0; k < count && ok; k++) {
            ok = !hasIdLikeByte(ts + (uint32_t)k * kStreamIntervalUs);
        }
        if (ok) {
            break;
        }
        ts += 0x01010101u;
    }
    // Packets the framer takes: header options set, 1..92 data bytes.
    const bool framable = optionId && optionLen && headerByteCnt == 8 && expectedStreamPktLen > 0 &&
                          expectedStreamPktLen <= PKT_SIZE - 8;
    std::vector<Inputs> expect((size_t)count);
    std::vector<bool> seen((size_t)count, false);

    auto decodeAll = [&]() {
        for (int d = 0; d < kMaxDecodesPerOp && newPktCnt > 0; d++) {
            if (!decode(link)) {
                continue;
            }
            // A stamp of the stretch from the sixth packet on: by then the framer cannot be
            // inside a packet begun before the stretch, whose bytes the input may have made
            // look like the stretch's own (same time stamp, other data).
            const uint32_t k = (lastTS - ts) / kStreamIntervalUs;
            if (!framable || lastTS - ts != k * kStreamIntervalUs || k >= (uint32_t)count ||
                k < (uint32_t)kCleanLostAtMost) {
                continue;
            }
            const Inputs &e = expect[k];
            require(!e.wroteRates || same(angular_rates_in, e.rates));
            require(!e.wroteAccel || same(accelerations_in, e.accel));
            seen[k] = true;
        }
        checkInvariants();
    };

    for (int k = 0; k < count; k++) {
        int16_t seed[3];
        for (int16_t &v : seed) {
            v = (int16_t)((in.byte() << 8) | in.byte());
        }
        // Rates within +-16384 counts (1147 deg/s), accelerations within +-131072 counts
        // (7.8 g), calibrated readings within 32 rad/s and 64 m/s^2; the rest as seeded.
        std::vector<uint8_t> data;
        for (uint8_t code : layout.slots) {
            for (int j = 0; j < valuesOf(code); j++) {
                const float s = (float)seed[j % 3];
                const float v = code == CMD_R_GYRO ? s * 0.5f
                                : code == CMD_R_ACCEL ? s * 4.0f
                                : code == CMD_C_GYRO ? s / 1024.0f
                                : code == CMD_C_ACCEL ? s / 512.0f
                                                      : s;
                uint32_t u;
                const float c = cleanValue(v);
                memcpy(&u, &c, 4);
                sensorwire::putBe32(data, u);
            }
        }
        const uint32_t stamp = ts + (uint32_t)k * kStreamIntervalUs;
        std::vector<uint8_t> p = packet(0xFF, stamp, data);
        if (p[5] == 0xFE && data.size() >= 4) {
            // A checksum byte of 0xFE: move the sum by one in the first value's lowest byte.
            data[3] = (uint8_t)(data[3] < 0xFD ? data[3] + 1 : data[3] - 1);
            p = packet(0xFF, stamp, data);
        }
        expect[(size_t)k] = expectedInputs(layout, data);
        lineSends(p);
        decodeAll();
    }
    // A packet's last byte may wait in the FIFO for a second one: one more byte brings it.
    lineSends({0x00});
    decodeAll();
    if (framable) {
        for (int k = kCleanLostAtMost; k < count; k++) {
            require(seen[(size_t)k]);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    bringUpBoard();
    unbackedDecodes = 0;
    FuzzLink link;
    link.setConfig(kStreamIntervalUs / 1000.0f, 400.0f, 0.0f); // the interval the time rule steps by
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
            decode(link);
        } else if (op == 0x3A) {
            cleanStretch(link, in, layout);
        } else {
            int n = (op - 0x3B) % 64 + 1;
            for (int k = 0; k < n; k++) {
                bytes.push_back(in.byte());
            }
        }
        lineSends(bytes);
        for (int k = 0; k < kMaxDecodesPerOp && newPktCnt > 0; k++) {
            decode(link);
        }
        checkInvariants();
    }
    return 0;
}
