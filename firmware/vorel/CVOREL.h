// Sensor link to the inertial sensor module on UART1 (921600 baud, 8N1).
//
// Commands go out as short packets in a binary form (start byte 0xF9 with response header or 0xF7
// without, command code, data, checksum = sum of code and data mod 256) or an ASCII form (";" or
// ":", the code in decimal, "," and the data text when there are data, "\n"). Answers and, while
// streaming, stream packets come back with an 8-byte response header
//     0..3 time stamp (big-endian)  4 command echo (0xFF: stream)  5 checksum of the data
//     6 ID byte 0xFE                7 data length N
// followed by N data bytes of big-endian IEEE-754 singles. The UART1 receive interrupt
// (vorelUartIntHandler) frames them into `pkt` with rxCB; the main loop decodes each with
// processPkt into the navigation inputs accelerations_in and angular_rates_in.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "uart/CUART.h"

// Sizes of the link's buffers.
constexpr int CMD_PKT_SIZE = 40; // one command packet, built on the stack and sent in one call
constexpr int PKT_SIZE = 100;    // the framed packet buffer `pkt`, header included
constexpr int CMD_RING_SIZE = 3; // pending binary commands awaiting an answer
constexpr int SLOT_COUNT = 8;    // stream slots

// Command codes the firmware sends.
enum : uint8_t {
    CMD_QUAT = 0x00,
    CMD_EULERS = 0x01,
    CMD_CONFIG_INTERRUPT = 0x1D,
    CMD_C_GYRO = 0x26,
    CMD_C_ACCEL = 0x27,
    CMD_C_COMPASS = 0x28,
    CMD_TEMP_F = 0x2C,
    CMD_R_GYRO = 0x41,
    CMD_R_ACCEL = 0x42,
    CMD_STREAM_SLOTS = 0x50,
    CMD_STREAM_TIMING = 0x52,
    CMD_START_STREAM = 0x55,
    CMD_STOP_STREAM = 0x56,
    CMD_SET_TIMESTAMP = 0x5F,
    CMD_HEADER_OPTIONS = 0xDD,
    CMD_RESET = 0xE2,
    CMD_SET_BAUD = 0xE7,
    CMD_EMPTY_SLOT = 0xFF,
};

// The framer's states; only PKT_ID, PKT_LEN and PKT_BODY are ever entered.
enum PacketParseStateType : uint8_t {
    PKT_ACK = 0,
    PKT_TS = 1,
    PKT_BODY = 2,
    PKT_CMD = 3,
    PKT_CHKSUM = 4,
    PKT_ID = 5,
    PKT_LEN = 6,
    PKT_ERROR = 7,
    PKT_UNKNOWN = 8,
};

// ---- Command bookkeeping, shared with the receive interrupt ----
extern uint8_t lastCmd[CMD_RING_SIZE];         // codes of binary commands awaiting an answer
extern uint8_t lastResponseLen[CMD_RING_SIZE]; // data length expected in each answer
extern volatile int nextCmdIdx;                // ring write index, 0..2
extern volatile int lastCmdIdx;                // ring read index, 0..2 (advanced by the receiver)
extern int expectedPktLen;                     // data length of the next command's answer
extern volatile bool isAscii;                  // form of the last packet sent
extern bool isStreamEnabled;

// ---- Response-header options and stream set-up ----
extern bool optionAck, optionTS, optionCmd, optionChksum, optionId, optionSN, optionLen;
extern int headerByteCnt;        // bytes of the response header
extern int idOffBackFromId;      // header bytes before the ID byte
extern int expectedStreamPktLen; // data length of one stream packet, fixed by startSteam

// ---- Receiver (UART1 interrupt) ----
extern PacketParseStateType state;
extern int pktByteCnt;
extern int curPktStartIdx;  // ring index of the current packet's start / next expected start
extern int lastPktStartIdx;
extern int curLen;
extern int expLen;
extern int streamingCmd;    // command echo of a stream packet, 0xFF
extern volatile int newPktCnt; // framed packets not yet decoded
extern int ePktCnt;         // packets dropped for a wrong length byte
extern int longPktCnt;      // packets dropped because they would not fit in `pkt`
extern uint8_t pkt[PKT_SIZE];
extern uint32_t framedPktCnt; // packets the framer completed into `pkt`, never cleared

// ---- Decoder ----
extern uint32_t lastTS;
extern int pktCnt;
extern int streamCnt;
extern int zeroCnt;
extern float RADPERDEG;
extern float DEGPERRAD;
// Outcome of every processPkt call, never cleared: decoded (true) or refused (false). Of the
// refused, those whose checksum and length were right but whose readings the sensor cannot have
// measured, and those whose time stamp does not follow the stream's.
extern uint32_t decodedPktCnt;
// Decoded packets that wrote new readings into the navigation inputs (rates or accelerations),
// never cleared: the loop runs a step only when it grew.
extern uint32_t readingPktCnt;
extern uint32_t refusedPktCnt;
extern uint32_t badReadingPktCnt;
extern uint32_t badTimePktCnt;

// ---- Raw reading scales of the module and what its sensors can measure ----
// Rate counts are 0.07 deg/s, acceleration counts 1/1716.004 m/s^2.
constexpr float RAW_RATE_DEG_PER_COUNT = 0.07f;
constexpr float RAW_ACCEL_COUNTS_PER_UNIT = 1716.004f;
// Full-scale ranges of the module's sensors at their widest settings, from the module's data
// sheet: gyroscope +-2000 deg/s (0.07 deg/s per count is that setting's sensitivity),
// accelerometer +-8 g. The limits allow 1/8 more for the sensors' sensitivity and offset
// tolerances: a reading beyond them, or one that is not finite, cannot have been measured and
// marks a packet that passed the 8-bit checksum corrupted (a lost, added or flipped byte).
// Recorded foot-mounted walks peak at about 560 deg/s and 4.3 g.
constexpr float FULL_SCALE_DEG_PER_S = 2000.0f;
constexpr float FULL_SCALE_G = 8.0f;
constexpr float FULL_SCALE_MARGIN = 1.125f;
constexpr float STANDARD_GRAVITY = 9.80665f; // m/s^2 per g
constexpr float RAW_RATE_LIMIT_COUNTS = FULL_SCALE_DEG_PER_S * FULL_SCALE_MARGIN / RAW_RATE_DEG_PER_COUNT;
constexpr float RAW_ACCEL_LIMIT_COUNTS =
    FULL_SCALE_G * FULL_SCALE_MARGIN * STANDARD_GRAVITY * RAW_ACCEL_COUNTS_PER_UNIT;
constexpr float RATE_LIMIT_RAD_PER_S = FULL_SCALE_DEG_PER_S * FULL_SCALE_MARGIN * (3.14159274f / 180.0f);
// Calibrated accelerations come as the module sends them (m/s^2, or g, which this also bounds).
constexpr float ACCEL_LIMIT = FULL_SCALE_G * FULL_SCALE_MARGIN * STANDARD_GRAVITY;
// Time-stamp rule of the stream: each accepted packet's time stamp (us) lies a whole number of
// stream intervals, 1 .. STREAM_GAP_LIMIT_US worth, after the last accepted one's, within a
// quarter of an interval; STREAM_REFERENCE_PACKETS consecutive refused packets that follow each
// other by that rule replace the reference, so a wrong reference never locks the link out.
constexpr uint32_t STREAM_GAP_LIMIT_US = 4000000;
constexpr int STREAM_REFERENCE_PACKETS = 3;
// Stream intervals the last decoded packet's sample stands for: 1, or k when the k - 1 packets
// before it were lost on the line (k up to STREAM_FILL_INTERVALS_MAX; a longer gap counts 1).
// The navigation step integrates the sample over that time instead of losing it.
constexpr int STREAM_FILL_INTERVALS_MAX = 4;
extern int streamStepIntervals;

// ---- Byte order: the wire is big-endian, the processor little-endian ----
// The 32-bit value whose bytes, lowest address first, are bytes[3], bytes[2], bytes[1], bytes[0].
uint32_t swap4Bytes(uint8_t *bytes);
// bytes[3..0] read as an IEEE-754 single: a big-endian float from the wire.
float extractSwapBytesToFloat32(uint8_t *bytes);
// bytes[0..3] in their own order read as an IEEE-754 single.
float extractBytesToFloat32(uint8_t *bytes);
// Sum mod 256 of the data bytes pkt[8 .. 8 + pkt[7] - 1] of a received packet.
uint8_t computeChecksum(uint8_t *pkt);

// ---- Interrupt level ----
// UART1 receive interrupt: moves the FIFO into the port's receive ring and calls rxCB once the
// bytes it asked for have come.
void vorelUartIntHandler(void);
// The framer, under the port's receive-callback contract (uart/CUART.h).
int rxCB(uint8_t *buf, int newBytes, int index);
// Timer 4A handler; nothing enables that interrupt.
void timerISR(void);

// Reports of the receive interrupt (length error, too-long packet, overrun) are recorded there and
// printed here, in the foreground, with the text they always had: printing inside the interrupt
// holds it longer than the receive FIFO's headroom at 921600 baud. Reports the record ring had
// no room for are counted and their number printed. Call it on every pass of the main loop.
void printLinkReports(void);
extern uint32_t lostLinkReportCnt;

// Mask / restore the UART1 receive interrupt around foreground access to what the framer shares
// (pkt, newPktCnt, the counters the status line prints and clears).
bool maskLinkInterrupt(void);         // returns whether the interrupt was enabled
void restoreLinkInterrupt(bool wasOn);

class CVOREL {
public:
    // Opens UART1 at `baud` with rxCB registered as the receive callback; all slots empty.
    explicit CVOREL(uint32_t baud);
    virtual ~CVOREL();

    bool pktIsInProcess;

    // ---- Single requests; refused (false) while streaming, except requestCEulers ----
    bool requestRAccel(bool ascii);
    bool requestCAccel(bool ascii);
#if !defined(VOREL_RELEASE)
    bool requestRGyro(bool ascii);
#endif
    bool requestCGyro(bool ascii);
    bool requestCQuat(bool ascii);
    bool requestCEulers(bool ascii);
    bool requestCCompass(bool ascii);
    bool requestTempF(bool ascii);

    // ---- Device commands ----
    bool reset(bool ascii);                           // then waits 1000 ms
    bool setBaud(uint32_t newBaud, bool ascii);       // informs the module only
    bool setTimeStamp(uint32_t time, bool ascii);
    bool configInterrupt(uint8_t mode, uint8_t pin);  // always binary

    // ---- Response header and streaming ----
    bool init(bool ascii); // time stamp, echo, checksum, ID and length on: 0x5E, 8 header bytes
    bool packHeaderOptions(bool ack, bool ts, bool cmd, bool chksum, bool id, bool sn, bool len);
    bool setHeaderOptions(bool ascii);
    bool setConfig(float intervalMS, float durationS, float delayMS);
    bool addStreamCmd(int slotNum, uint8_t cmd);
    bool sendStreamConfig(bool ascii);
    bool startSteam(bool ascii);
    bool stopStream(bool ascii);
    int getDataSize(uint8_t cmd);
    int getStreamSize();

    // ---- Decoding ----
    // Decodes one packet into the navigation inputs and consumes it (newPktCnt - 1). False when
    // it did not decode: wrong checksum, or data too short for what its echo or the slots need.
    bool processPkt(uint8_t *pkt);

protected:
    void sendPkt(uint8_t cmd, bool ascii, bool hdrResp, uint8_t *data, int len);
    bool requestReading(const char *name, uint8_t cmd, int respLen, bool ascii);

    uint32_t config[3];    // us: interval, duration, delay
    uint8_t slot[SLOT_COUNT];
    int slotCnt;
    uint32_t headerOptions;
    CUART vorelPort;
    uint32_t baud;
};

#if defined(VOREL_HOST)
// Host builds only: every module variable of the sensor link and of the serial port back to its
// start-up value (unit tests and the fuzzer start each case from a fresh module).
void linkResetForTest(void);
#endif
