// Packet decoding into the navigation inputs: slot layouts, single answers, failures, counters
// and console traces.
#include <cmath>
#include <cstring>

#include "host_board.h"
#include "hw_ints.h"
#include "interrupt.h"
#include "link_harness.h"
#include "zupt/nav_eq.h"

namespace {

const float kSentinel = 777.0f;
const float kU = NAN; // "left unchanged"

struct Vec {
    float x, y, z;
};

class LinkDecoder : public LinkBoard {
protected:
    void SetUp() override {
        LinkBoard::SetUp();
        link = new TestLink;
        link->init(false);
        firmwareSent();
        console();
        for (int i = 0; i < 3; i++) {
            angular_rates_in[i] = kSentinel;
            accelerations_in[i] = kSentinel;
        }
    }
    void TearDown() override {
        delete link;
        LinkBoard::TearDown();
    }
    void useSlots(const std::vector<uint8_t> &slots) {
        for (size_t i = 0; i < slots.size(); i++) {
            link->addStreamCmd((int)i, slots[i]);
        }
    }
    // The framer has left `packet` in the buffer and counted it; the main loop decodes it.
    bool decode(const Bytes &packet) {
        memset(buffer, 0, sizeof buffer);
        memcpy(buffer, packet.data(), packet.size() < sizeof buffer ? packet.size() : sizeof buffer);
        newPktCnt = 1;
        return link->processPkt(buffer);
    }
    void expectInputs(Vec rates, Vec accel) {
        const float r[3] = {rates.x, rates.y, rates.z};
        const float a[3] = {accel.x, accel.y, accel.z};
        for (int i = 0; i < 3; i++) {
            float wantR = std::isnan(r[i]) ? kSentinel : r[i];
            float wantA = std::isnan(a[i]) ? kSentinel : a[i];
            EXPECT_NEAR(angular_rates_in[i], wantR, std::fabs(wantR) * 1e-6f) << "rate " << i;
            EXPECT_NEAR(accelerations_in[i], wantA, std::fabs(wantA) * 1e-6f) << "accel " << i;
        }
    }
    TestLink *link = nullptr;
    uint8_t buffer[PKT_SIZE];
};

// Raw readings used throughout and what they become: counts of 0.07 deg/s -> rad/s,
// counts of 1/1716.004 -> the acceleration unit.
const Vec kRawGyro = {100.0f, -200.0f, 50.0f};
const Vec kRates = {0.12217305f, -0.2443461f, 0.06108652f};
const Vec kRawAccel = {1716.004f, 0.0f, -3432.008f};
const Vec kAccel = {1.0f, 0.0f, -2.0f};
const Vec kUnchanged = {kU, kU, kU};

Bytes f3(Vec v) { return floats({v.x, v.y, v.z}); }

} // namespace

TEST_F(LinkDecoder, StreamSlotsAreReadAtTheOffsetsTheSizeTableGives) {
    struct {
        const char *what;
        std::vector<uint8_t> slots;
        Bytes data;
        Vec rates, accel;
        int counted;
        const char *console;
    } cases[] = {
        {"raw gyro, raw accel", {0x41, 0x42}, concat({f3(kRawGyro), f3(kRawAccel)}), kRates, kAccel, 1, ""},
        {"empty slot takes no room", {0x41, 0xFF, 0x42}, concat({f3(kRawGyro), f3(kRawAccel)}), kRates,
         kAccel, 1, ""},
        {"quaternion takes 16", {0x00, 0x41, 0x42},
         concat({floats({9, 9, 9, 9}), f3(kRawGyro), f3(kRawAccel)}), kRates, kAccel, 1, ""},
        {"temperature takes 4", {0x2C, 0x41, 0x42}, concat({floats({77}), f3(kRawGyro), f3(kRawAccel)}),
         kRates, kAccel, 1, ""},
        {"unknown 12-byte slot is skipped", {0x41, 0x10, 0x42},
         concat({f3(kRawGyro), floats({5, 5, 5}), f3(kRawAccel)}), kRates, kAccel, 0,
         "processPkt(): Unrecognized slot Cmd 16\n"},
        {"code beyond the table takes nothing", {0x41, 0x50, 0x42}, concat({f3(kRawGyro), f3(kRawAccel)}),
         kRates, kAccel, 1, "processPkt(): Unrecognized slot Cmd 80\n"},
        {"calibrated readings as received", {0x26, 0x27}, floats({0.5f, -0.25f, 2, 9.81f, 0, -1}),
         {0.5f, -0.25f, 2}, {9.81f, 0, -1}, 1, ""},
        {"eulers, compass, temperature write nothing", {0x01, 0x28, 0x2C},
         floats({1, 2, 3, 4, 5, 6, 7}), kUnchanged, kUnchanged, 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        useSlots(c.slots);
        console();
        EXPECT_TRUE(decode(sensorPacket(0xFF, 0x00012345u, c.data)));
        expectInputs(c.rates, c.accel);
        EXPECT_EQ(pktCnt, c.counted);
        EXPECT_EQ(streamCnt, 1);
        EXPECT_EQ(newPktCnt, 0);
        EXPECT_EQ(lastTS, 0x00012345u);
        EXPECT_EQ(console(), c.console);
        EXPECT_TRUE(!link->pktIsInProcess);
    }
}

TEST_F(LinkDecoder, SingleAnswersWriteOnlyRatesAndAccelerations) {
    struct {
        uint8_t echo;
        Bytes data;
        Vec rates, accel;
    } cases[] = {
        {0x26, floats({0.5f, -0.25f, 2}), {0.5f, -0.25f, 2}, kUnchanged},
        {0x27, floats({9.81f, 0, -1}), kUnchanged, {9.81f, 0, -1}},
        {0x41, f3(kRawGyro), kRates, kUnchanged},
        {0x42, f3(kRawAccel), kUnchanged, kAccel},
        {0x00, floats({1, 2, 3, 4}), kUnchanged, kUnchanged},
        {0x01, floats({1, 2, 3}), kUnchanged, kUnchanged},
        {0x28, floats({1, 2, 3}), kUnchanged, kUnchanged},
        {0x2C, floats({72.5f}), kUnchanged, kUnchanged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.echo);
        TearDown();
        SetUp();
        EXPECT_TRUE(decode(sensorPacket(c.echo, 321, c.data)));
        expectInputs(c.rates, c.accel);
        EXPECT_EQ(pktCnt, 1);
        EXPECT_EQ(streamCnt, 0);
        EXPECT_EQ(newPktCnt, 0);
        EXPECT_EQ(lastTS, 321u);
        EXPECT_EQ(console(), "");
    }
}

TEST_F(LinkDecoder, TracesWithDebug0) {
    debug0 = true;
    decode(sensorPacket(0x26, 7, floats({0.5f, -0.25f, 2})));
    EXPECT_EQ(console(), "0x26: ts=7   C G x=28.647890 C G y=-14.323945 C G z=114.591560\n")
        << "rates as received, printed in degrees per second";
    useSlots({0x41, 0x42});
    decode(sensorPacket(0xFF, 9, concat({f3(kRawGyro), f3(kRawAccel)})));
    EXPECT_EQ(console(), "0xFF(1): ts=9\n"
                         " R G x=0.122173 R G y=-0.244346 R G z=0.061087\n"
                         " R A x=1.000000 R A y=0.000000 R A z=-2.000000\n");
    decode(sensorPacket(0x2C, 11, floats({72.5f})));
    EXPECT_EQ(console(), "0x2C: ts=11   T(F)=72.500000\n");
}

TEST_F(LinkDecoder, RawAccelerationAnswerPausesHalfASecondAfterConsuming) {
    uint64_t before = hostChip().clock.cycles();
    decode(sensorPacket(0x42, 1, f3(kRawAccel)));
    // delayMS(500): 500 x (80 MHz / 3000) counts of 3 cycles.
    EXPECT_GE(hostChip().clock.cycles() - before, 500ull * 26666 * 3);
    EXPECT_EQ(newPktCnt, 0);
}

TEST_F(LinkDecoder, PacketsThatDoNotDecodeAreConsumedAndChangeNothing) {
    Bytes badSum = sensorPacket(0xFF, 50, concat({f3(kRawGyro), f3(kRawAccel)}));
    badSum[5] ^= 0x01;
    Bytes tooLong = sensorPacket(0xFF, 50, concat({f3(kRawGyro), f3(kRawAccel)}));
    tooLong[7] = 200;
    struct {
        const char *what;
        Bytes packet;
        const char *console;
    } cases[] = {
        {"wrong checksum", badSum, "Invalid Checksum\n"},
        {"data shorter than the slots", sensorPacket(0xFF, 50, f3(kRawGyro)),
         "processPkt(): Error - Cmd 255 needs 24 data bytes, has 12\n"},
        {"data shorter than the answer", sensorPacket(0x41, 50, floats({1, 2})),
         "processPkt(): Error - Cmd 65 needs 12 data bytes, has 8\n"},
        {"length beyond the buffer", tooLong, "processPkt(): Error - Length 200 beyond the 100-byte buffer\n"},
        {"buffer never written", Bytes(100, 0), "processPkt(): Error - Cmd 0 needs 16 data bytes, has 0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        useSlots({0x41, 0x42});
        lastTS = 5;
        console();
        EXPECT_FALSE(decode(c.packet));
        EXPECT_EQ(console(), c.console);
        expectInputs(kUnchanged, kUnchanged);
        EXPECT_EQ(lastTS, 5u);
        EXPECT_EQ(pktCnt, 0);
        EXPECT_EQ(newPktCnt, 0) << "consumed, so the loop does not offer it again";
    }
}

TEST_F(LinkDecoder, UnknownEchoIsConsumedButNotCounted) {
    pktCnt = 4;
    EXPECT_TRUE(decode(sensorPacket(0x30, 8, floats({1.0f}))));
    EXPECT_EQ(console(), "procpkt: ??\n");
    EXPECT_EQ(pktCnt, 4);
    EXPECT_EQ(newPktCnt, 0);
    expectInputs(kUnchanged, kUnchanged);
}

TEST_F(LinkDecoder, LeavesTheUart1InterruptAsItFoundIt) {
    useSlots({0x41, 0x42});
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        if (enabled) {
            IntEnable(INT_UART1);
        } else {
            IntDisable(INT_UART1);
        }
        decode(sensorPacket(0xFF, 1, concat({f3(kRawGyro), f3(kRawAccel)})));
        EXPECT_EQ(IntIsEnabled(INT_UART1), enabled);
        Bytes bad = sensorPacket(0xFF, 1, f3(kRawGyro));
        decode(bad);
        EXPECT_EQ(IntIsEnabled(INT_UART1), enabled);
    }
}

// Wire to navigation inputs: the packet the framer left in `pkt` decodes into rates and
// accelerations.
TEST_F(LinkDecoder, DecodesTheFramedStreamEndToEnd) {
    useSlots({0x41, 0x42});
    link->startSteam(false);
    firmwareSent();
    Bytes p = sensorPacket(0xFF, 77, concat({f3(kRawGyro), f3(kRawAccel)}));
    sensorSends(p);
    ASSERT_EQ(newPktCnt, 1);
    EXPECT_TRUE(link->processPkt(pkt));
    expectInputs(kRates, kAccel);
    EXPECT_EQ(newPktCnt, 0);
    EXPECT_EQ(lastTS, 77u);
}
