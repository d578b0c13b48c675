// Sensor link: command packets, response-header options and stream set-up (foreground), the
// framer of answers and stream packets (UART1 receive interrupt) and the packet decoder.
#include "vorel/CVOREL.h"

#include <string.h>
#if defined(__ARM_FEATURE_SIMD32)
#include <arm_acle.h>
#endif

#include "gpio.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "interrupt.h"
#include "timer.h"
#include "uart.h"
#include "uartstdio.h"
#include "utils/debugutils.h"
#include "utils/timestamp.h"
#include "utils/utilities.h"
#include "vorel/reading_bounds.h"
#include "zupt/nav_eq.h"

// ---- Command bookkeeping ----
uint8_t lastCmd[CMD_RING_SIZE] = {0, 0, 0};
uint8_t lastResponseLen[CMD_RING_SIZE] = {0, 0, 0};
volatile int nextCmdIdx = 0;
volatile int lastCmdIdx = 0;
int expectedPktLen = 0;
volatile bool isAscii = false;
bool isStreamEnabled = false;

// ---- Response-header options ----
bool optionAck = false;
bool optionTS = false;
bool optionCmd = false;
bool optionChksum = false;
bool optionId = false;
bool optionSN = false;
bool optionLen = false;
int headerByteCnt = 0;
int idOffBackFromId = 6;
int expectedStreamPktLen = 0;

// ---- Receiver ----
PacketParseStateType state = PKT_ID;
int pktByteCnt = 0;
int curPktStartIdx = 0;
int lastPktStartIdx = 0;
int curLen = 0;
int expLen = 0;
int streamingCmd = 0xFF;
volatile int newPktCnt = 0;
int ePktCnt = 0;
int longPktCnt = 0;
alignas(4) uint8_t pkt[PKT_SIZE] = {};
uint32_t framedPktCnt = 0;
uint32_t lostLinkReportCnt = 0;

// ---- Decoder ----
uint32_t lastTS = 0;
int pktCnt = 0;
int streamCnt = 0;
int zeroCnt = 0;
float RADPERDEG;
float DEGPERRAD;
uint32_t decodedPktCnt = 0;
uint32_t readingPktCnt = 0;
uint32_t refusedPktCnt = 0;
uint32_t badReadingPktCnt = 0;
uint32_t badTimePktCnt = 0;
int streamStepIntervals = 1;

namespace {

const float PI = 3.14159274f; // the single nearest to pi

const uint8_t ID_BYTE = 0xFE;
const uint8_t START_HDR_RESP = 0xF9;
const uint8_t START_NO_HDR_RESP = 0xF7;
const int PKT_ECHO_OFFSET = 4;
const int PKT_CHKSUM_OFFSET = 5;
const int PKT_LEN_OFFSET = 7;
const int PKT_DATA_OFFSET = 8;
const int LEN_ERROR_DUMP_BYTES = 12;

// ---- Reports of the receive interrupt, printed by the foreground ----
// One record holds what its message prints. The interrupt writes a record and then advances
// `head`; the foreground prints the record at `tail` and then advances `tail` (free-running
// counters, one writer each). A burst longer than the ring loses the newest reports, counted.
enum LinkReportKind : uint8_t { REPORT_LENGTH, REPORT_TOO_LONG, REPORT_OVERRUN };
struct LinkReport {
    LinkReportKind kind;
    int value[8];
    uint32_t ts;
    uint8_t dump[LEN_ERROR_DUMP_BYTES];
};
const uint32_t LINK_REPORT_SLOTS = 8; // a power of two
LinkReport linkReports[LINK_REPORT_SLOTS];
volatile uint32_t linkReportHead = 0;
volatile uint32_t linkReportTail = 0;
uint32_t lostLinkReportsPrinted = 0; // foreground's copy of lostLinkReportCnt at its last print

// Interrupt side: the next free record, or null (and counted) when the ring is full.
LinkReport *newLinkReport(LinkReportKind kind) {
    if (linkReportHead - linkReportTail >= LINK_REPORT_SLOTS) {
        lostLinkReportCnt++;
        return nullptr;
    }
    LinkReport *r = &linkReports[linkReportHead & (LINK_REPORT_SLOTS - 1)];
    r->kind = kind;
    return r;
}

void postLinkReport() {
    __asm__ volatile("" ::: "memory"); // the record is complete before the foreground can see it
    linkReportHead = linkReportHead + 1;
}

// The packet the framer completed last did not sum to its checksum byte (see rxCB's hunt).
bool lastFramedSumBad = false;

// ---- Time-stamp rule of the stream ----
bool streamRefValid = false; // false until the first accepted stream packet of a stream
uint32_t streamRefTS = 0;    // time stamp of the last accepted stream packet
uint32_t candidateTS = 0;    // time stamp of the last refused one
int candidateCnt = 0;        // consecutive refused packets that follow each other by the rule

// Whether `to` lies a whole number of `interval`s after `from` (us, modulo 2^32: the module's
// clock wraps every 71.6 minutes), at least one and at most STREAM_GAP_LIMIT_US worth, within a
// quarter of an interval either way: lost packets and a stall keep the stamps on the stream's
// grid, a corrupted or misframed stamp almost never lands on it.
// Returns the number of intervals, 0 when `to` does not follow.
uint32_t followsOnGrid(uint32_t from, uint32_t to, uint32_t interval) {
    const uint32_t delta = to - from;
    const uint32_t tolerance = interval / 4;
    if (delta > STREAM_GAP_LIMIT_US + tolerance) {
        return 0;
    }
    const uint32_t k = (delta + interval / 2) / interval;
    if (k == 0) {
        return 0;
    }
    const uint32_t grid = k * interval;
    const uint32_t off = delta > grid ? delta - grid : grid - delta;
    return off <= tolerance ? k : 0;
}

// Applies the rule to a stream packet whose readings passed; true when it is accepted.
bool streamTimeAccepted(uint32_t ts, uint32_t interval) {
    const uint32_t k = interval != 0 && streamRefValid ? followsOnGrid(streamRefTS, ts, interval) : 0;
    if (interval == 0 || !streamRefValid || k != 0) {
        // A short gap (packets lost on the line) is covered by this packet's sample; a longer
        // one (a stall) is not filled with it.
        streamStepIntervals = k >= 2 && k <= STREAM_FILL_INTERVALS_MAX ? (int)k : 1;
        streamRefValid = true;
        streamRefTS = ts;
        candidateCnt = 0;
        return true;
    }
    if (candidateCnt > 0 && followsOnGrid(candidateTS, ts, interval)) {
        candidateCnt++;
    } else {
        candidateCnt = 1;
    }
    candidateTS = ts;
    if (candidateCnt >= STREAM_REFERENCE_PACKETS) {
        // The reference itself was wrong (an accepted corrupted stamp, a module that restarted
        // its clock): the packets agree with each other, so they are the stream.
        UARTprintf("processPkt(): Time stamp reference %u replaced by %u\n", streamRefTS, ts);
        streamRefTS = ts;
        candidateCnt = 0;
        streamStepIntervals = 1;
        return true;
    }
    return false;
}

// Runs before main, ahead of the UART module's `metrics` (priority 102). The constants are set
// here rather than folded so that start-up computes them in the processor's single precision.
struct AngleConstants {
    AngleConstants() {
        volatile float pi = PI;
        RADPERDEG = pi / 180.0f;
        DEGPERRAD = 1.0f / RADPERDEG;
    }
};
AngleConstants angleConstants __attribute__((init_priority(101)));

// Timer 4A handler's time stamp.
float f = 0.0f;

// ---- Text helpers for the ASCII command form ----

// Appends `value` in decimal ("%i") at text[*n], never past `cap`; returns false if it would not fit.
bool appendDecimal(char *text, int cap, int *n, long value) {
    char digits[12];
    int k = 0;
    unsigned long mag = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
    do {
        digits[k++] = (char)('0' + (mag % 10));
        mag /= 10;
    } while (mag != 0);
    int need = k + (value < 0 ? 1 : 0);
    if (*n + need > cap) {
        return false;
    }
    if (value < 0) {
        text[(*n)++] = '-';
    }
    while (k > 0) {
        text[(*n)++] = digits[--k];
    }
    return true;
}

int decimalDigits(long value) {
    char scratch[12];
    int n = 0;
    appendDecimal(scratch, (int)sizeof(scratch), &n, value);
    return n;
}

void putBigEndian(uint8_t *out, uint32_t value) {
    uint32_t wire = swap4Bytes((uint8_t *)&value);
    memcpy(out, &wire, 4);
}

// Size of one reading in a stream packet; -1 for a code the module does not stream.
int readingSize(uint8_t cmd) {
    if (cmd == CMD_QUAT) {
        return 16;
    }
    if (cmd == CMD_TEMP_F) {
        return 4;
    }
    if (cmd >= 0x01 && cmd <= 0x42) {
        return 12;
    }
    return -1;
}

// uint32 microseconds from a single-precision product: fraction dropped, negative (and NaN) to 0,
// beyond the 32-bit range to 4294967295.
uint32_t toMicros(float product) {
    if (!(product > 0.0f)) {
        return 0;
    }
    if (product >= 4294967296.0f) {
        return 0xFFFFFFFFu;
    }
    return (uint32_t)product;
}

float readFloat(const uint8_t *p) { return extractSwapBytesToFloat32(const_cast<uint8_t *>(p)); }

void read3(const uint8_t *p, float v[3]) {
    v[0] = readFloat(p);
    v[1] = readFloat(p + 4);
    v[2] = readFloat(p + 8);
}

void print3(const char *lx, const char *ly, const char *lz, const float v[3], float scale) {
    floatToStringL(lx, v[0] * scale, 0);
    floatToStringL(ly, v[1] * scale, 0);
    floatToStringL(lz, v[2] * scale, 1);
}

void rawRatesToNav(const float v[3]) {
    for (int i = 0; i < 3; i++) {
        angular_rates_in[i] = v[i] * RADPERDEG * RAW_RATE_DEG_PER_COUNT;
    }
}

void rawAccelToNav(const float v[3]) {
    for (int i = 0; i < 3; i++) {
        accelerations_in[i] = v[i] / RAW_ACCEL_COUNTS_PER_UNIT;
    }
}

// Whether a packet was pending when processPkt took its copy of the buffer. Only then does the
// call consume one: a call with nothing pending (the buffer decoded again) takes nothing off,
// not even a packet the interrupt frames while that call runs.
bool copyWasPending = false;

// The one place the foreground takes a packet off the count; the framer increments it in the
// interrupt, so the read-modify-write here runs with that interrupt masked.

void consumePacket() {
    bool on = maskLinkInterrupt();
    if (copyWasPending && newPktCnt > 0) {
        newPktCnt = newPktCnt - 1;
    }
    copyWasPending = false;
    restoreLinkInterrupt(on);
}

// Bound on each value of a reading that the decoder writes into the navigation inputs; 0 for a
// reading it writes nowhere (that one only goes to the trace).
float readingLimit(uint8_t code) {
    switch (code) {
    case CMD_C_GYRO:
        return RATE_LIMIT_RAD_PER_S;
    case CMD_C_ACCEL:
        return ACCEL_LIMIT;
    case CMD_R_GYRO:
        return RAW_RATE_LIMIT_COUNTS;
    case CMD_R_ACCEL:
        return RAW_ACCEL_LIMIT_COUNTS;
    default:
        return 0.0f;
    }
}

// The bit pattern of a reading's bound (readingLimit), 0 for a reading without one.
uint32_t readingLimitBits(uint8_t code) { return readingBoundBits(readingLimit(code)); }

// Whether the three big-endian singles at `at` all lie within the bound whose bit pattern is
// `limitBits`: |v| <= limit compared on the bits (reading_bounds.h).
inline bool wordsWithinLimit(const uint8_t *at, uint32_t limitBits) {
    return withinReadingBound(swap4Bytes(const_cast<uint8_t *>(at)), limitBits) &&
           withinReadingBound(swap4Bytes(const_cast<uint8_t *>(at + 4)), limitBits) &&
           withinReadingBound(swap4Bytes(const_cast<uint8_t *>(at + 8)), limitBits);
}

// The stream's layout under a slot configuration: the data bytes it needs and, for each occupied
// slot in slot order, its code, the offset of its reading in the data and the bound its values are
// checked against. Worked out again only when the slots differ from the ones it was worked out for
// (they change only between streams).
struct SlotLayout {
    uint64_t key = 0; // the eight slot codes
    bool valid = false;
    int dataBytes = 0;
    int count = 0;                         // occupied slots
    uint8_t code[SLOT_COUNT] = {};         // their codes, in slot order
    uint8_t offset[SLOT_COUNT] = {};       // their readings' offsets (a code without one: 0)
    uint32_t limitBits[SLOT_COUNT] = {};   // readingLimitBits; 0 for a code without a reading
};
static_assert(SLOT_COUNT == 8, "the layout's key holds eight slot codes");
static_assert(SLOT_COUNT * 16 <= 255, "every offset fits its byte");
SlotLayout streamLayout;

const SlotLayout &slotLayout(const uint8_t *slots) {
    uint64_t key;
    memcpy(&key, slots, sizeof key);
    SlotLayout &l = streamLayout;
    if (l.valid && l.key == key) {
        return l;
    }
    l.key = key;
    l.valid = true;
    l.dataBytes = 0;
    l.count = 0;
    for (int i = 0; i < SLOT_COUNT; i++) {
        const uint8_t code = slots[i];
        if (code == CMD_EMPTY_SLOT) {
            continue;
        }
        const int size = readingSize(code);
        l.code[l.count] = code;
        l.offset[l.count] = (uint8_t)(size > 0 ? l.dataBytes : 0);
        l.limitBits[l.count] = size > 0 ? readingLimitBits(code) : 0;
        l.count++;
        if (size > 0) {
            l.dataBytes += size;
        }
    }
    return l;
}

// Data bytes the decoder needs for a single answer with this echo (not a stream packet).
int answerDataBytes(uint8_t echo) {
    switch (echo) {
    case CMD_QUAT:
        return 16;
    case CMD_EULERS:
    case CMD_C_GYRO:
    case CMD_C_ACCEL:
    case CMD_C_COMPASS:
    case CMD_R_GYRO:
    case CMD_R_ACCEL:
        return 12;
    case CMD_TEMP_F:
        return 4;
    default:
        return 0;
    }
}

// Whether every reading of the packet that reaches the navigation inputs is one the sensor can
// have measured. The data are long enough for the echo or the slots (checked before).
bool readingsMeasurable(uint8_t echo, const uint8_t *d, const SlotLayout &l) {
    if (echo != 0xFF) {
        const uint32_t limitBits = readingLimitBits(echo);
        return limitBits == 0 || wordsWithinLimit(d, limitBits);
    }
    for (int k = 0; k < l.count; k++) {
        if (l.limitBits[k] != 0 && !wordsWithinLimit(d + l.offset[k], l.limitBits[k])) {
            return false;
        }
    }
    return true;
}

// processPkt's snapshot of the packet buffer: 16-byte pieces of a fixed size (copied inline, four
// words each, the interrupt masked for less time than a call of memcpy would take), then the rest.
inline void copySnapshot(uint8_t *dst, const uint8_t *src, int n) {
    for (; n >= 16; n -= 16, dst += 16, src += 16) {
        memcpy(dst, src, 16);
    }
    if (n > 0) {
        memcpy(dst, src, (size_t)n);
    }
}

// A packet that does not reach the navigation: consumed, counted, no navigation step.
bool refusePacket() {
    consumePacket();
    refusedPktCnt++;
    return false;
}

} // namespace

// =====================================================================================
// Byte order and checksum
// =====================================================================================

// Big-endian words: one (unaligned) load and a byte reversal (REV on the target).
uint32_t swap4Bytes(uint8_t *bytes) {
    uint32_t w;
    memcpy(&w, bytes, 4);
    return __builtin_bswap32(w);
}

float extractSwapBytesToFloat32(uint8_t *bytes) {
    const uint32_t w = swap4Bytes(bytes);
    float v;
    memcpy(&v, &w, 4);
    return v;
}

float extractBytesToFloat32(uint8_t *bytes) {
    float v;
    memcpy(&v, bytes, 4);
    return v;
}

// Sum of `len` bytes modulo 256, four at a time, then the remaining bytes. On the Cortex-M4 one
// USADA8 (sum of the absolute differences of the four byte lanes, here from zero, accumulated)
// adds a word's four bytes; elsewhere the bytes of each word are added in two 16-bit lanes (at
// most 64 words of 2 x 255: no lane overflows) that are folded at the end.
// The decoder's checksum and the framer's check of each packet it completes both use it.
static inline uint8_t byteSum(const uint8_t *d, int len) {
    int i = 0;
#if defined(__ARM_FEATURE_SIMD32)
    uint32_t sum = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t w;
        memcpy(&w, d + i, 4);
        sum = __usada8(w, 0, sum);
    }
#else
    uint32_t lanes = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t w;
        memcpy(&w, d + i, 4);
        lanes += (w & 0x00FF00FFu) + ((w >> 8) & 0x00FF00FFu);
    }
    uint32_t sum = lanes + (lanes >> 16);
#endif
    for (; i < len; i++) {
        sum += d[i];
    }
    return (uint8_t)sum;
}

// Sum of the data bytes modulo 256.
uint8_t computeChecksum(uint8_t *packet) {
    return byteSum(packet + PKT_DATA_OFFSET, packet[PKT_LEN_OFFSET]);
}

bool maskLinkInterrupt(void) {
    static_assert(INT_UART1 >= 16, "a device interrupt");
    bool on = IntDeviceIsEnabled(INT_UART1);
    IntDeviceDisable(INT_UART1);
    return on;
}

void restoreLinkInterrupt(bool wasOn) {
    if (wasOn) {
        IntDeviceEnable(INT_UART1);
    }
}

// =====================================================================================
// Construction, command packets and the command set
// =====================================================================================

CVOREL::CVOREL(uint32_t baudRate)
    : pktIsInProcess(false), config{0, 0, 0}, slot{}, slotCnt(0), headerOptions(0), vorelPort(),
      baud(0) {
    vorelPort.registerRxCallback(rxCB);
    UARTprintf("** VOREL Rx callback has been Registered...\n");
    baud = baudRate;
    // installISR false: the UART1 vector is bound to vorelUartIntHandler in the vector table.
    vorelPort.init(UART1_BASE, baud, false);
    for (int i = 0; i < SLOT_COUNT; i++) {
        slot[i] = CMD_EMPTY_SLOT;
    }
    slotCnt = 0;
}

CVOREL::~CVOREL() {}

void CVOREL::sendPkt(uint8_t cmd, bool ascii, bool hdrResp, uint8_t *data, int len) {
    if (len < 0 || (len > 0 && data == nullptr)) {
        len = 0;
    }
    // Refuse before anything changes: a packet must fit the 40-byte buffer.
    int size = ascii ? 1 + decimalDigits(cmd) + (len > 0 ? 1 : 0) + len + 1 : 2 + len + 1;
    if (size > CMD_PKT_SIZE) {
        UARTprintf("CVOREL::sendPkt(): Error - Cmd %i packet of %i bytes exceeds %i, not sent\n",
                   cmd, size, CMD_PKT_SIZE);
        return;
    }

    uint8_t buf[CMD_PKT_SIZE];
    int n = 0;
    isAscii = ascii;
    if (!ascii) {
        // The entry is complete before the write index moves on: the receiver reads the ring.
        int i = nextCmdIdx;
        lastCmd[i] = cmd;
        lastResponseLen[i] = (uint8_t)expectedPktLen;
        nextCmdIdx = wrapIndex(i + 1, CMD_RING_SIZE);
        buf[n++] = hdrResp ? START_HDR_RESP : START_NO_HDR_RESP;
        buf[n++] = cmd;
    } else {
        buf[n++] = hdrResp ? ';' : ':';
        appendDecimal((char *)buf, CMD_PKT_SIZE, &n, cmd);
        if (len > 0) {
            buf[n++] = ',';
        }
    }
    if (len > 0) {
        memcpy(&buf[n], data, (size_t)len);
        n += len;
    }
    if (!ascii) {
        uint8_t sum = 0;
        for (int i = 1; i < n; i++) {
            sum = (uint8_t)(sum + buf[i]);
        }
        buf[n++] = sum;
    } else {
        buf[n++] = '\n';
    }
    vorelPort.send(buf, n);
}

bool CVOREL::requestReading(const char *name, uint8_t cmd, int respLen, bool ascii) {
    if (isStreamEnabled) {
        UARTprintf("%s() Blocked while Stream Enabled\n", name);
        return false;
    }
    expectedPktLen = respLen;
    sendPkt(cmd, ascii, true, nullptr, 0);
    return true;
}

bool CVOREL::requestRAccel(bool ascii) { return requestReading("requestRAccel", CMD_R_ACCEL, 12, ascii); }
bool CVOREL::requestCAccel(bool ascii) { return requestReading("requestCAccel", CMD_C_ACCEL, 12, ascii); }
#if !defined(VOREL_RELEASE)
bool CVOREL::requestRGyro(bool ascii) { return requestReading("requestRGyro", CMD_R_GYRO, 12, ascii); }
#endif
bool CVOREL::requestCGyro(bool ascii) { return requestReading("requestCGyro", CMD_C_GYRO, 12, ascii); }
bool CVOREL::requestCQuat(bool ascii) { return requestReading("requestCQuat", CMD_QUAT, 16, ascii); }
bool CVOREL::requestCCompass(bool ascii) {
    return requestReading("requestCCompass", CMD_C_COMPASS, 12, ascii);
}
bool CVOREL::requestTempF(bool ascii) { return requestReading("requestTempF", CMD_TEMP_F, 4, ascii); }

bool CVOREL::requestCEulers(bool ascii) {
    // Not blocked while streaming.
    expectedPktLen = 12;
    sendPkt(CMD_EULERS, ascii, true, nullptr, 0);
    return true;
}

bool CVOREL::reset(bool ascii) {
    sendPkt(CMD_RESET, ascii, true, nullptr, 0);
    delayMS(1000);
    return true;
}

bool CVOREL::setBaud(uint32_t newBaud, bool ascii) {
    // Informs the module only: UART1 keeps its rate and `baud` the constructor's value.
    if (ascii) {
        char text[12];
        int n = 0;
        appendDecimal(text, (int)sizeof(text), &n, (int32_t)newBaud);
        sendPkt(CMD_SET_BAUD, true, true, (uint8_t *)text, n);
    } else {
        uint8_t data[4];
        putBigEndian(data, newBaud);
        sendPkt(CMD_SET_BAUD, false, true, data, 4);
    }
    return true;
}

bool CVOREL::setTimeStamp(uint32_t time, bool ascii) {
    expectedPktLen = 0;
    if (ascii) {
        char text[12];
        int n = 0;
        appendDecimal(text, (int)sizeof(text), &n, (int32_t)time);
        sendPkt(CMD_SET_TIMESTAMP, true, true, (uint8_t *)text, n);
    } else {
        uint8_t data[4];
        putBigEndian(data, time);
        sendPkt(CMD_SET_TIMESTAMP, false, false, data, 4);
    }
    return true;
}

bool CVOREL::configInterrupt(uint8_t mode, uint8_t pin) {
    uint8_t data[2] = {mode, pin};
    sendPkt(CMD_CONFIG_INTERRUPT, false, false, data, 2);
    return true;
}

// =====================================================================================
// Response-header options and streaming
// =====================================================================================

bool CVOREL::init(bool ascii) {
    packHeaderOptions(false, true, true, true, true, false, true);
    return setHeaderOptions(ascii);
}

bool CVOREL::packHeaderOptions(bool ack, bool ts, bool cmd, bool chksum, bool id, bool sn, bool len) {
    struct Option {
        bool on;
        bool *flag;
        uint32_t bit;
        int bytes;
        bool beforeId;
    };
    const Option options[] = {
        {ack, &optionAck, 0x01, 1, true},       {ts, &optionTS, 0x02, 4, true},
        {cmd, &optionCmd, 0x04, 1, true},       {chksum, &optionChksum, 0x08, 1, true},
        {id, &optionId, 0x10, 1, false},        {sn, &optionSN, 0x20, 1, false},
        {len, &optionLen, 0x40, 1, false},
    };
    headerOptions = 0;
    headerByteCnt = 0;
    idOffBackFromId = 0;
    for (const Option &o : options) {
        *o.flag = o.on;
        if (o.on) {
            headerOptions |= o.bit;
            headerByteCnt += o.bytes;
            if (o.beforeId) {
                idOffBackFromId += o.bytes;
            }
        }
    }
    return true;
}

bool CVOREL::setHeaderOptions(bool ascii) {
    if (ascii) {
        char text[12];
        int n = 0;
        appendDecimal(text, (int)sizeof(text), &n, (int32_t)headerOptions);
        sendPkt(CMD_HEADER_OPTIONS, true, true, (uint8_t *)text, n);
    } else {
        uint8_t data[4];
        putBigEndian(data, headerOptions);
        sendPkt(CMD_HEADER_OPTIONS, false, true, data, 4);
    }
    return true;
}

bool CVOREL::setConfig(float intervalMS, float durationS, float delayMS_) {
    config[0] = toMicros(intervalMS * 1000.0f);
    config[1] = toMicros(durationS * 1000000.0f);
    config[2] = toMicros(delayMS_ * 1000.0f);
    return true;
}

bool CVOREL::addStreamCmd(int slotNum, uint8_t cmd) {
    if (slotNum < 0 || slotNum >= SLOT_COUNT) {
        UARTprintf("CVOREL::addStreamCmd(): Error - Slot %i outside 0..%i, Cmd %i not added\n",
                   slotNum, SLOT_COUNT - 1, cmd);
        return false;
    }
    if (slot[slotNum] == cmd) {
        return false;
    }
    if (cmd != CMD_EMPTY_SLOT) {
        slotCnt++;
    } else {
        slotCnt--;
    }
    slot[slotNum] = cmd;
    return true;
}

bool CVOREL::sendStreamConfig(bool ascii) {
    expectedPktLen = 0;
    if (!ascii) {
        uint8_t timing[12];
        for (int i = 0; i < 3; i++) {
            putBigEndian(&timing[4 * i], config[i]);
        }
        sendPkt(CMD_STREAM_TIMING, false, true, timing, 12);
        sendPkt(CMD_STREAM_SLOTS, false, true, slot, SLOT_COUNT);
        return true;
    }
    // "%i,%i,%i": the values read as signed, so 2^31 us and more print negative.
    char text[CMD_PKT_SIZE];
    int n = 0;
    for (int i = 0; i < 3; i++) {
        if (i > 0) {
            text[n++] = ',';
        }
        appendDecimal(text, (int)sizeof(text), &n, (int32_t)config[i]);
    }
    sendPkt(CMD_STREAM_TIMING, true, true, (uint8_t *)text, n);
    delayMS(1000);
    n = 0;
    for (int i = 0; i < SLOT_COUNT; i++) {
        if (i > 0) {
            text[n++] = ',';
        }
        appendDecimal(text, (int)sizeof(text), &n, slot[i]);
    }
    sendPkt(CMD_STREAM_SLOTS, true, true, (uint8_t *)text, n);
    delayMS(1000);
    return true;
}

bool CVOREL::startSteam(bool ascii) {
    isStreamEnabled = true;
    // A new stream: its first packet sets the time-stamp reference.
    streamRefValid = false;
    candidateCnt = 0;
    expectedStreamPktLen = getStreamSize();
    sendPkt(CMD_START_STREAM, ascii, true, nullptr, 0);
    // The stream itself is binary whatever form started it: let the receiver frame it.
    isAscii = false;
    return true;
}

bool CVOREL::stopStream(bool ascii) {
    isStreamEnabled = false;
    sendPkt(CMD_STOP_STREAM, ascii, true, nullptr, 0);
    return true;
}

int CVOREL::getDataSize(uint8_t cmd) {
    int s = readingSize(cmd);
    if (s < 0) {
        UARTprintf("getDataSize(): Unrecognized Cmd %i\n", cmd);
        return 0;
    }
    return s;
}

int CVOREL::getStreamSize() {
    int sum = 0;
    for (int i = 0; i < SLOT_COUNT; i++) {
        if (slot[i] == CMD_EMPTY_SLOT) {
            continue;
        }
        int s = readingSize(slot[i]);
        if (s < 0) {
            UARTprintf("getStreamSize(): Unrecognized Cmd %i\n", slot[i]);
            continue;
        }
        sum += s;
    }
    return sum;
}

// =====================================================================================
// Receiver: UART1 interrupt and framer
// =====================================================================================

namespace {

// A drain that completed what the framer asked for: the framer gets the ring (out of line, so
// that the interrupt's common path calls nothing and saves few registers).
__attribute__((noinline)) void passRingToFramer(int received, int idx, int expected) {
    if (!isAscii && !debug1) {
        expected = rxCB(rxPort.buf, received, idx);
    } else if (expected < -0x40000000) {
        // Keeps falling while nothing is framed (text mode); held off the int range's end.
        expected = -0x40000000;
    }
    rxPort.numBytesRxd = 0;
    rxPort.expectedNumBytes = expected;
}

// Empties the receive FIFO into the ring, with the counters in locals for the whole drain and
// the port's state reached from one base.
inline void receiveBytes(bool echo, uint32_t base) {
    RxPortState &port = rxPort;
    if (!(UARTIntStatus(base, true) & (UART_INT_RX | UART_INT_RT))) {
        return;
    }
    port.intCnt++;
    UARTIntClear(base, UART_INT_RX | UART_INT_RT);
    static_assert((RX_BUF_SIZE & (RX_BUF_SIZE - 1)) == 0, "the ring index wraps by a mask");
    int idx = rxIdx;
    int stored;
    // One look at the FIFO's flags per byte: the read itself reports an empty FIFO.
    int32_t c;
    if (echo) {
        // Each byte echoed to the console as it is stored; the echo can hold the drain for
        // longer than the ring takes to fill, so the bytes are counted one by one.
        stored = 0;
        while ((c = UARTCharGetNonBlocking(base)) >= 0) {
            port.buf[idx] = (uint8_t)c;
            idx = (idx + 1) & (RX_BUF_SIZE - 1);
            stored++;
            UARTprintf("%c", (uint8_t)c);
        }
    } else {
        // The loop takes a few cycles a byte, a byte takes 868 cycles on the line: the FIFO's
        // 16 bytes and the few that come meanwhile are all a drain can find, so the count is the
        // index's advance round the 256-byte ring.
        const int start = idx;
        while ((c = UARTCharGetNonBlocking(base)) >= 0) {
            port.buf[idx] = (uint8_t)c;
            idx = (idx + 1) & (RX_BUF_SIZE - 1);
        }
        stored = (idx - start) & (RX_BUF_SIZE - 1);
    }
    rxIdx = idx;
    const int received = port.numBytesRxd + stored;
    const int expected = port.expectedNumBytes - stored;
    if (expected > 0) {
        port.numBytesRxd = received;
        port.expectedNumBytes = expected;
        return;
    }
    passRingToFramer(received, idx, expected);
}

// With debug0 the interrupt lights pin 3 while it runs and echoes bytes in text mode or with
// debug1.
__attribute__((noinline)) void receiveBytesTraced(uint32_t base) {
    onLED(GPIO_PIN_3);
    receiveBytes(isAscii || debug1, base);
    offLED(GPIO_PIN_3);
}

} // namespace

// Runs for every two bytes of the stream (FIFO level 2 of 16) and on the receive time-out, so its
// cost is paid about sixteen times a packet: the accessors are inline, the debug flag is looked
// at once, and the common path (bytes stored, the framer not yet due) is a leaf.
void vorelUartIntHandler(void) {
    // The port's base is loaded before the flag is tested: the two loads then overlap instead of
    // each waiting for its own address.
    const uint32_t base = rxPort.base;
    if (debug0) {
        receiveBytesTraced(base);
        return;
    }
    receiveBytes(false, base);
}

// The ring's index arithmetic inline (the framer does it for every byte it looks at): the ring
// is 256 bytes, so one wrap is a mask; the distance is indexDiff's, wrap rule included.
static inline int ringIndex(int index) { return index & (RX_BUF_SIZE - 1); }
static inline int ringDistance(int first, int last) {
    return last < first ? last + (RX_BUF_SIZE - first) + 1 : last - first;
}

int rxCB(uint8_t *buf, int newBytes, int index) {
    // The trace flags, read once: nothing the framer calls changes them.
    const bool trace3 = debug3;
    const bool trace6 = debug6;
    // The ring holds 256 bytes: anything older has been overwritten and cannot be framed.
    index = ringIndex(index);
    if (newBytes > RX_BUF_SIZE) {
        newBytes = RX_BUF_SIZE;
    }
    if (trace3) {
        UARTprintf("\n** rxCB(): newBytes=%i, index=%i, pktByteCnt=%i, curPktStartIdx=%i\n",
                   newBytes, index, pktByteCnt, curPktStartIdx);
    }
    // Without the ID and length fields no packet can be framed (before init): the bytes are
    // dropped and the next packet is expected after them.
    if (!optionId || !optionLen) {
        state = PKT_ID;
        pktByteCnt = 0;
        curPktStartIdx = index;
        return headerByteCnt;
    }

    // The framer's position in locals for the whole call, written back once at the end.
    PacketParseStateType st = state;
    int byteCnt = pktByteCnt;
    int start = curPktStartIdx;
    const int header = headerByteCnt;
    const int idOff = idOffBackFromId;
    // `cnt` bytes remain; the next one taken is byte number idx = taken - cnt of this call, at
    // ring position ringIndex(index - cnt).
    int cnt = newBytes < 0 ? 0 : newBytes;
    const int taken = cnt;
    int expectingNext = 0;

    while (cnt > 0) {
        switch (st) {
        case PKT_ID: {
            if (trace6) {
                UARTprintf("PKT_ID:\n");
            }
            bool accepted = false;
            if (!trace3) {
                // The time stamp and the echo of a packet starting where one is expected can
                // never be its ID byte (nor can anything within five bytes of that start): where
                // those five positions do not straddle the ring's end, they are not even looked at.
                const int p0 = ringIndex(index - cnt);
                if (p0 >= start && p0 < start + 5 && start + 5 <= RX_BUF_SIZE) {
                    const int skip = start + 5 - p0;
                    cnt = cnt > skip ? cnt - skip : 0;
                }
            }
            while (cnt > 0 && !accepted) {
                if (!trace3) {
                    // Only a byte of the ID byte's value can change anything: the others are
                    // passed over in a tight loop.
                    while (cnt > 0 && buf[ringIndex(index - cnt)] != ID_BYTE) {
                        cnt--;
                    }
                    if (cnt == 0) {
                        break;
                    }
                }
                const int p = ringIndex(index - cnt);
                const uint8_t b = buf[p];
                if (trace3) {
                    UARTprintf("%i buf[%i]=0x%02x, ", taken - cnt, p, b);
                }
                cnt--;
                // Far enough past the expected start to lie beyond time stamp, echo and checksum.
                // Right after a packet whose data did not sum to its checksum, one byte nearer
                // too: the mark of a byte lost in that packet, whose last "data" byte was this
                // packet's first, so that the intact packet after a lost byte is not lost too.
                // That nearer byte counts only when it makes a header the framer accepts;
                // otherwise it is a checksum byte that looks like an ID byte, passed over.
                bool candidate = false;
                if (b == ID_BYTE) {
                    const int dist = ringDistance(start, p);
                    candidate = dist > 5 || (dist == 5 && lastFramedSumBad &&
                                             buf[ringIndex(p - idOff + PKT_ECHO_OFFSET)] == streamingCmd);
                }
                if (candidate) {
                    lastFramedSumBad = false;
                    if (trace3) {
                        UARTprintf(" Found Id\n");
                    }
                    lastPktStartIdx = start;
                    start = ringIndex(p - idOff);
                    int ep = ringIndex(start + PKT_ECHO_OFFSET);
                    int e = buf[ep];
                    int pending = lastCmd[lastCmdIdx];
                    if (e == streamingCmd) {
                        expLen = expectedStreamPktLen;
                        accepted = true;
                    } else if (e == pending) {
                        expLen = lastResponseLen[lastCmdIdx];
                        lastCmdIdx = wrapIndex(lastCmdIdx + 1, CMD_RING_SIZE);
                        accepted = true;
                    }
                    if (accepted) {
                        if (trace3) {
                            UARTprintf(" buf[%i]=0x%02x, == lastCmd=0x%02x or streamingCmd=0x%02x,  ",
                                       ep, e, pending, streamingCmd);
                            UARTprintf(" to PKT_Len\n");
                        }
                        st = PKT_LEN;
                    } else {
                        if (trace3) {
                            UARTprintf(" buf[%i]=0x%02x, != lastCmd=0x%02x and streamingCmd=0x%02x to PKT_ID,  ",
                                       ep, e, pending, streamingCmd);
                        }
                        // Neither pending nor stream: the ring is out of step, start it afresh.
                        nextCmdIdx = 0;
                        lastCmdIdx = 0;
                    }
                } else if (trace3) {
                    UARTprintf("hdr");
                }
                if (!accepted && trace3) {
                    UARTprintf("\n");
                }
            }
            // Every byte not accepted as the ID byte clears the count; the ID byte sets it to
            // the header bytes up to and with it.
            byteCnt = accepted ? idOff + 1 : 0;
            expectingNext = header - byteCnt;
            break;
        }

        case PKT_LEN: {
            if (trace6) {
                UARTprintf("PKT_LEN:\n");
            }
            const int p = ringIndex(index - cnt);
            const int len = buf[p];
            curLen = len;
            if (trace3) {
                UARTprintf("%i buf[%i]=0x%02x, len", taken - cnt, p, len);
            }
            cnt--;
            byteCnt++;
            if (len == 0) {
                int echo = buf[ringIndex(start + PKT_ECHO_OFFSET)];
                st = PKT_ID;
                start = ringIndex(p + 1);
                if (trace3) {
                    UARTprintf("\n** Pkt Ack for %i   to PKT_Id\n", echo);
                }
                expectingNext = header;
            } else if (len == expLen && header + len > PKT_SIZE) {
                // It would not fit in `pkt`: never copied; hunt for the next ID byte.
                longPktCnt++;
                st = PKT_ID;
                if (LinkReport *r = newLinkReport(REPORT_TOO_LONG)) {
                    r->value[0] = len;
                    r->value[1] = PKT_SIZE - header;
                    r->value[2] = index;
                    postLinkReport();
                }
                expectingNext = header;
            } else if (len == expLen) {
                st = PKT_BODY;
                if (trace3) {
                    UARTprintf("  to PKT_Body\n");
                }
                expectingNext = header + len - byteCnt;
            } else {
                ePktCnt++;
                st = PKT_ID;
                if (LinkReport *r = newLinkReport(REPORT_LENGTH)) {
                    r->value[0] = len;
                    r->value[1] = expLen;
                    r->value[2] = index;
                    r->value[3] = p;
                    r->value[4] = start;
                    r->value[5] = byteCnt;
                    r->value[6] = cnt;
                    r->ts = lastTS;
                    r->value[7] = lastPktStartIdx;
                    copyWrappedBytes(r->dump, buf, start, LEN_ERROR_DUMP_BYTES, RX_BUF_SIZE);
                    postLinkReport();
                }
                // No pause here: waiting inside the interrupt would lose about two seconds of
                // stream. The hunt goes on with the byte after the length byte.
                expectingNext = header;
            }
            break;
        }

        case PKT_BODY: {
            if (trace6) {
                UARTprintf("PKT_BODY:\n");
            }
            const int total = header + curLen;
            if (trace3) {
                for (int k = 0; k < cnt && byteCnt + k < total; k++) {
                    UARTprintf("%i, body\n", taken - cnt + k);
                }
            }
            // The body bytes only need counting here; they are copied once the packet is whole.
            const int take = cnt < total - byteCnt ? cnt : total - byteCnt;
            if (take > 0) {
                cnt -= take;
                byteCnt += take;
            }
            if (byteCnt >= total) {
                const int p = ringIndex(index - cnt - 1); // last byte of the packet
                if (total <= PKT_SIZE) {
                    // From the ring in at most two pieces: up to its end, then from its start.
                    const int firstPiece = total < RX_BUF_SIZE - start ? total : RX_BUF_SIZE - start;
                    memcpy(pkt, buf + start, (size_t)firstPiece);
                    if (firstPiece < total) {
                        memcpy(pkt + firstPiece, buf, (size_t)(total - firstPiece));
                    }
                    // The data as copied (the length byte in the ring may have been
                    // overwritten since it was read: the sum goes by curLen).
                    lastFramedSumBad = byteSum(pkt + header, total - header) != pkt[PKT_CHKSUM_OFFSET];
                }
                const int pending = newPktCnt;
                if (pending > 0) {
                    if (LinkReport *r = newLinkReport(REPORT_OVERRUN)) {
                        r->value[0] = pending;
                        postLinkReport();
                    }
                } else if (trace6) {
                    UARTprintf("Complete!  to PKT_Id\n");
                }
                newPktCnt = pending + 1;
                framedPktCnt++;
                st = PKT_ID;
                start = ringIndex(p + 1);
            }
            expectingNext = total - byteCnt;
            if (expectingNext == 0 && cnt == 0) {
                expectingNext = header;
            }
            break;
        }

        default:
            // Never entered; start over rather than stall on a byte no step takes.
            st = PKT_ID;
            byteCnt = 0;
            break;
        }
    }

    state = st;
    pktByteCnt = byteCnt;
    curPktStartIdx = start;
    if (trace3) {
        UARTprintf("expect %i\n", expectingNext);
    }
    return expectingNext;
}

void printLinkReports(void) {
    while (linkReportTail != linkReportHead) {
        const LinkReport &r = linkReports[linkReportTail & (LINK_REPORT_SLOTS - 1)];
        // Only a report the console ring can take whole: the rest wait for a later pass rather
        // than lose their text in the ring (a length error with its dump is about 330 bytes).
        if (UARTTxBytesFree() < (r.kind == REPORT_LENGTH ? 360 : 80)) {
            return;
        }
        switch (r.kind) {
        case REPORT_LENGTH: {
            UARTprintf("** Error - Invalid Length cur=%i vs %i  index=%i\n", r.value[0], r.value[1],
                       r.value[2]);
            UARTprintf("Dump: wrapidx=%i,  startIdx=%i pktByteCnt=%i, cnt=%i, lastTS=%u  lstStrt=%i\n",
                       r.value[3], r.value[4], r.value[5], r.value[6], r.ts, r.value[7]);
            uint8_t dump[LEN_ERROR_DUMP_BYTES];
            memcpy(dump, r.dump, sizeof(dump));
            dumpBytes(dump, LEN_ERROR_DUMP_BYTES, true, 8);
            break;
        }
        case REPORT_TOO_LONG:
            UARTprintf("** Error - Packet too long len=%i max=%i  index=%i\n", r.value[0], r.value[1],
                       r.value[2]);
            break;
        case REPORT_OVERRUN:
            UARTprintf("msg overrun!!! to PKT_Id newPktCnt=%i\n", r.value[0]);
            break;
        }
        __asm__ volatile("" ::: "memory"); // the record is read before the interrupt may reuse it
        linkReportTail = linkReportTail + 1;
    }
    const uint32_t lost = lostLinkReportCnt; // one aligned word: read whole
    if (lost != lostLinkReportsPrinted) {
        UARTprintf("printLinkReports(): %u receiver reports lost\n", lost - lostLinkReportsPrinted);
        lostLinkReportsPrinted = lost;
    }
}

void timerISR(void) {
    f = getTimeStamp();
    uint32_t status = TimerIntStatus(TIMER4_BASE, true);
    TimerIntClear(TIMER4_BASE, status);
    floatToStringL("#4 diff=", f, 1);
}

// =====================================================================================
// Decoder
// =====================================================================================

bool CVOREL::processPkt(uint8_t *pktIn) {
    pktIsInProcess = true;
#if defined(VOREL_RELEASE)
    // The release module prints no decoding trace.
    debug0 = false;
#endif
    // Decode from a copy: the interrupt may frame the next packet into the buffer meanwhile. Only
    // the header and the data the length byte announces are copied (at most the buffer); nothing
    // past them is read.
    alignas(4) uint8_t p[PKT_SIZE];
    {
        bool on = maskLinkInterrupt();
        const int announced = PKT_DATA_OFFSET + pktIn[PKT_LEN_OFFSET];
        copySnapshot(p, pktIn, announced < PKT_SIZE ? announced : PKT_SIZE);
        copyWasPending = newPktCnt > 0;
        restoreLinkInterrupt(on);
    }

    const int dataLen = p[PKT_LEN_OFFSET];
    if (PKT_DATA_OFFSET + dataLen > PKT_SIZE) {
        UARTprintf("processPkt(): Error - Length %i beyond the %i-byte buffer\n", dataLen, PKT_SIZE);
        return refusePacket();
    }
    if (computeChecksum(p) != p[PKT_CHKSUM_OFFSET]) {
        UARTprintf("Invalid Checksum\n");
        return refusePacket();
    }
    const uint8_t echo = p[PKT_ECHO_OFFSET];
    const int dataStart = headerByteCnt;
    // Every value read lies inside both the packet and the buffer.
    const int dataEnd = PKT_DATA_OFFSET + dataLen;
    const SlotLayout &layout = slotLayout(slot);
    const int needed = echo == 0xFF ? layout.dataBytes : answerDataBytes(echo);
    if (dataStart < 0 || dataStart + needed > dataEnd) {
        UARTprintf("processPkt(): Error - Cmd %i needs %i data bytes, has %i\n", echo, needed,
                   dataEnd - dataStart);
        return refusePacket();
    }
    const uint8_t *d = p + dataStart;
    // The checksum cannot see every corruption (a lost or added byte equal to the one it
    // displaces, two flips that cancel): readings and time stamp must be the sensor's own.
    if (!readingsMeasurable(echo, d, layout)) {
        UARTprintf("processPkt(): Error - Cmd %i reading beyond the sensor's range, refused\n", echo);
        badReadingPktCnt++;
        return refusePacket();
    }
    const uint32_t ts = swap4Bytes(p);
    if (echo == 0xFF && !streamTimeAccepted(ts, config[0])) {
        UARTprintf("processPkt(): Error - Time stamp %u does not follow %u, refused\n", ts, streamRefTS);
        badTimePktCnt++;
        return refusePacket();
    }

    if (echo != 0xFF) {
        streamStepIntervals = 1;
    }
    lastTS = ts;
    pktCnt++;
    decodedPktCnt++;
    float v[4];
    bool readings = false; // rates or accelerations written into the navigation inputs

    switch (echo) {
    case CMD_QUAT:
        read3(d, v);
        v[3] = readFloat(d + 12);
        consumePacket();
        if (debug0) {
            UARTprintf("0x00: ts=%u  ", lastTS);
            floatToStringL(" q1=", v[0], 0);
            floatToStringL(" q2=", v[1], 0);
            floatToStringL(" q3=", v[2], 0);
            floatToStringL(" w=", v[3], 1);
        }
        break;
    case CMD_EULERS:
        read3(d, v);
        consumePacket();
        if (debug0) {
            UARTprintf("0x01: ts=%u  ", lastTS);
            print3(" p=", " y=", " r=", v, DEGPERRAD);
        }
        break;
    case CMD_C_GYRO:
        read3(d, v);
        angular_rates_in[0] = v[0];
        angular_rates_in[1] = v[1];
        angular_rates_in[2] = v[2];
        readings = true;
        consumePacket();
        if (debug0) {
            UARTprintf("0x26: ts=%u  ", lastTS);
            print3(" C G x=", " C G y=", " C G z=", v, DEGPERRAD);
        }
        break;
    case CMD_C_ACCEL:
        read3(d, v);
        accelerations_in[0] = v[0];
        accelerations_in[1] = v[1];
        accelerations_in[2] = v[2];
        readings = true;
        consumePacket();
        if (debug0) {
            UARTprintf("0x27: ts=%u  ", lastTS);
            print3(" A x=", " A y=", " A z=", v, 1.0f);
        }
        break;
    case CMD_C_COMPASS:
        read3(d, v);
        consumePacket();
        if (debug0) {
            UARTprintf("0x28: ts=%u  ", lastTS);
            print3(" C x=", " C y=", " C z=", v, 1.0f);
        }
        break;
    case CMD_TEMP_F:
        v[0] = readFloat(d);
        consumePacket();
        if (debug0) {
            UARTprintf("0x2C: ts=%u  ", lastTS);
            floatToStringL(" T(F)=", v[0], 1);
        }
        break;
    case CMD_R_GYRO:
        read3(d, v);
        rawRatesToNav(v);
        readings = true;
        consumePacket();
        if (debug0) {
            UARTprintf("0x41: ts=%u  ", lastTS);
            print3(" R G x=", " R G y=", " R G z=", angular_rates_in, DEGPERRAD);
        }
        break;
    case CMD_R_ACCEL:
        read3(d, v);
        rawAccelToNav(v);
        readings = true;
        consumePacket();
        if (debug0) {
            UARTprintf("0x42: ts=%u  ", lastTS);
            print3(" R A x=", " R A y=", " R A z=", accelerations_in, 1.0f);
        }
#if !defined(VOREL_RELEASE)
        delayMS(500);
#endif
        break;
    case 0xFF: {
        streamCnt++;
        if (debug0) {
            UARTprintf("0xFF(%i): ts=%u\n", streamCnt, lastTS);
        }
        for (int k = 0; k < layout.count; k++) {
            const uint8_t code = layout.code[k];
            const uint8_t *s = d + layout.offset[k];
            switch (code) {
            case CMD_QUAT:
                read3(s, v);
                v[3] = readFloat(s + 12);
                if (debug0) {
                    floatToStringL(" QuatX=", v[0], 0);
                    floatToStringL(" QuatY=", v[1], 0);
                    floatToStringL(" QuatZ=", v[2], 0);
                    floatToStringL(" QuatW=", v[3], 1);
                }
                break;
            case CMD_EULERS:
                read3(s, v);
                if (debug0) {
                    print3(" Pitch=", " Yaw=", " Roll=", v, DEGPERRAD);
                }
                break;
            case CMD_C_GYRO:
                read3(s, v);
                angular_rates_in[0] = v[0];
                angular_rates_in[1] = v[1];
                angular_rates_in[2] = v[2];
                readings = true;
                if (debug0) {
                    print3(" GyroX=", " GyroY=", " GyroZ=", v, 1.0f);
                }
                break;
            case CMD_C_ACCEL:
                read3(s, v);
                accelerations_in[0] = v[0];
                accelerations_in[1] = v[1];
                accelerations_in[2] = v[2];
                readings = true;
                if (debug0) {
                    print3(" AccelX=", " AccelY=", " AccelZ=", v, 1.0f);
                }
                break;
            case CMD_C_COMPASS:
                read3(s, v);
                if (debug0) {
                    print3(" CompassX=", " CompassY=", " CompassZ=", v, 1.0f);
                }
                break;
            case CMD_TEMP_F:
                v[0] = readFloat(s);
                if (debug0) {
                    floatToStringL(" Temp F=", v[0], 1);
                }
                break;
            case CMD_R_GYRO:
                read3(s, v);
                rawRatesToNav(v);
                readings = true;
                if (debug0) {
                    print3(" R G x=", " R G y=", " R G z=", angular_rates_in, 1.0f);
                }
                break;
            case CMD_R_ACCEL:
                read3(s, v);
                rawAccelToNav(v);
                readings = true;
                if (debug0) {
                    print3(" R A x=", " R A y=", " R A z=", accelerations_in, 1.0f);
                }
                break;
            default:
                UARTprintf("processPkt(): Unrecognized slot Cmd %i\n", code);
                if (code <= 0x42) {
                    // A reading of the module's 12-byte kind that this system does not use.
                    pktCnt--;
                }
                break;
            }
        }
        consumePacket();
        break;
    }
    default:
        UARTprintf("procpkt: ??\n");
        pktCnt--;
        consumePacket();
        break;
    }

    if (readings) {
        readingPktCnt++;
    }
    pktIsInProcess = false;
    return true;
}

#if defined(VOREL_HOST)
void linkResetForTest(void) {
    for (int i = 0; i < CMD_RING_SIZE; i++) {
        lastCmd[i] = 0;
        lastResponseLen[i] = 0;
    }
    nextCmdIdx = 0;
    lastCmdIdx = 0;
    expectedPktLen = 0;
    isAscii = false;
    isStreamEnabled = false;
    optionAck = optionTS = optionCmd = optionChksum = optionId = optionSN = optionLen = false;
    headerByteCnt = 0;
    idOffBackFromId = 6;
    expectedStreamPktLen = 0;
    state = PKT_ID;
    pktByteCnt = 0;
    curPktStartIdx = 0;
    lastPktStartIdx = 0;
    curLen = 0;
    expLen = 0;
    streamingCmd = 0xFF;
    newPktCnt = 0;
    ePktCnt = 0;
    longPktCnt = 0;
    memset(pkt, 0, sizeof(pkt));
    framedPktCnt = 0;
    lastFramedSumBad = false;
    lostLinkReportCnt = 0;
    lostLinkReportsPrinted = 0;
    linkReportHead = 0;
    linkReportTail = 0;
    decodedPktCnt = 0;
    readingPktCnt = 0;
    refusedPktCnt = 0;
    badReadingPktCnt = 0;
    badTimePktCnt = 0;
    streamStepIntervals = 1;
    copyWasPending = false;
    streamRefValid = false;
    streamRefTS = 0;
    candidateTS = 0;
    candidateCnt = 0;
    lastTS = 0;
    pktCnt = 0;
    streamCnt = 0;
    zeroCnt = 0;
    f = 0.0f;

    uartResetForTest();
}
#endif
