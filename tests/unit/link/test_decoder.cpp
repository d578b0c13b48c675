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

// Put into all navigation inputs before a test, so an input the decoder did not write can be told
// from one it set to zero.
const float kSentinel = 777.0f;
const float kU = NAN; // "left unchanged"

struct Vec {
    float x, y, z;
};

// Runs processPkt on packets placed straight into a buffer, without the UART and the framer, and
// checks the navigation inputs it writes.
class LinkDecoder : public LinkBoard {
protected:
    void SetUp() override {
        LinkBoard::SetUp();
        // Built here and not as a plain member because the constructor programs the UART, which
        // must happen after the board reset; a member would be constructed before SetUp runs.
        // TearDown deletes it before the board state is reset.
        link = new TestLink;
        // Sets the header options, and so the 8-byte header that sensorPacket builds and the
        // decoder has to skip. The bytes and messages this produces are discarded next.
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
        // Clearing first keeps the remains of an earlier, longer packet from being read as data of
        // this one; the copy is cut to the buffer size.
        memset(buffer, 0, sizeof buffer);
        memcpy(buffer, packet.data(), packet.size() < sizeof buffer ? packet.size() : sizeof buffer);
        // processPkt is expected to bring this back to 0 whether it accepts the packet or not,
        // which tells the main loop that the packet is used up.
        newPktCnt = 1;
        return link->processPkt(buffer);
    }
    // An element given as NaN must still hold the sentinel. The tolerance is relative, so an
    // expected zero has to be met exactly.
    void expectInputs(Vec rates, Vec accel) {
        const float r[3] = {rates.x, rates.y, rates.z};
        const float a[3] = {accel.x, accel.y, accel.z};
        for (int i = 0; i < 3; i++) {
            // isnan is needed because NaN never compares equal, not even to itself.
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
// 100 counts x 0.07 = 7 deg/s, which is 0.12217305 rad/s; -200 and 50 counts scale the same way.
const Vec kRates = {0.12217305f, -0.2443461f, 0.06108652f};
const Vec kRawAccel = {1716.004f, 0.0f, -3432.008f};
// 1716.004 counts divided by 1716.004 give 1, and -3432.008 give -2.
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
        // The expected pktCnt. It stays 0 only for slot code 0x10, which has a size in the table
        // but no reading the decoder knows; code 0x50 has no size, and that packet is still
        // counted. streamCnt goes to 1 in both cases.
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
        // Counters, slots and inputs are left over from the previous case, so the fixture is
        // rebuilt for each one. SetUp is virtual and brings back the sentinels too.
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
    // An answer is recognised by its command echo instead of 0xFF and carries one reading, with no
    // slots set up. Raw answers get the same scaling as raw stream slots. pktCnt rises, but
    // streamCnt must stay 0.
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
    // The two kinds of rate are printed in different units: the calibrated 0.5 rad/s appears as
    // 28.647890 degrees per second, while the raw 100 counts appear as 0.122173, in rad/s after
    // scaling.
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
    // Measured on the chip model's clock, so the pause is simulated time. The lower bound below
    // comes to 39999000 cycles, just under half a second at 80 MHz.
    uint64_t before = hostChip().clock.cycles();
    decode(sensorPacket(0x42, 1, f3(kRawAccel)));
    // delayMS(500): 500 x (80 MHz / 3000) counts of 3 cycles.
    EXPECT_GE(hostChip().clock.cycles() - before, 500ull * 26666 * 3);
    EXPECT_EQ(newPktCnt, 0);
}

TEST_F(LinkDecoder, PacketsThatDoNotDecodeAreConsumedAndChangeNothing) {
    Bytes badSum = sensorPacket(0xFF, 50, concat({f3(kRawGyro), f3(kRawAccel)}));
    // Byte 5 is the checksum: four bytes of time stamp and the echo come before it. The data is
    // left intact, so only the sum is wrong.
    badSum[5] ^= 0x01;
    Bytes tooLong = sensorPacket(0xFF, 50, concat({f3(kRawGyro), f3(kRawAccel)}));
    // Byte 7 is the data length. The expected message is the one about length, so the length has
    // to be judged before a checksum is taken over 200 bytes that the 100-byte buffer cannot hold.
    tooLong[7] = 200;
    // The two short packets carry a correct checksum, so only the size check can stop them. The
    // all-zero buffer also passes the checksum, because the sum of no data is 0; its echo reads as
    // 0x00, the quaternion, which needs 16 bytes where the length says 0.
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
        // A marker that shows a failed packet does not move the last time stamp.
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
    // Starts from a value other than 0, so a counter that was reset would show up as well as one
    // that was raised. The call still returns true for the unknown echo.
    pktCnt = 4;
    EXPECT_TRUE(decode(sensorPacket(0x30, 8, floats({1.0f}))));
    EXPECT_EQ(console(), "procpkt: ??\n");
    EXPECT_EQ(pktCnt, 4);
    EXPECT_EQ(newPktCnt, 0);
    expectInputs(kUnchanged, kUnchanged);
}

TEST_F(LinkDecoder, LeavesTheUart1InterruptAsItFoundIt) {
    useSlots({0x41, 0x42});
    // Both starting states matter: always enabling the interrupt at the end would turn it on for a
    // caller that had it off, and always leaving it off would stop reception.
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        if (enabled) {
            IntEnable(INT_UART1);
        } else {
            IntDisable(INT_UART1);
        }
        decode(sensorPacket(0xFF, 1, concat({f3(kRawGyro), f3(kRawAccel)})));
        EXPECT_EQ(IntIsEnabled(INT_UART1), enabled);
        // With two slots configured, 12 data bytes are too few for the 24 needed. This takes the
        // early way out of processPkt, which must restore the interrupt state too.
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
    // Unlike decode, this goes through the UART model, the interrupt handler and the framer, which
    // leave the packet in the global pkt.
    sensorSends(p);
    // Fatal on failure, because decoding pkt means nothing if the framer did not complete exactly
    // one packet.
    ASSERT_EQ(newPktCnt, 1);
    EXPECT_TRUE(link->processPkt(pkt));
    expectInputs(kRates, kAccel);
    EXPECT_EQ(newPktCnt, 0);
    EXPECT_EQ(lastTS, 77u);
}

// ---- Refusal of packets that pass the checksum but cannot come from the sensor ----

namespace {

// Adds a running stream with a known interval, 1.25 ms or 1250 us, to the decoder fixture, so that
// time stamps can be judged as well as readings.
class LinkRefusal : public LinkDecoder {
protected:
    void SetUp() override {
        LinkDecoder::SetUp();
        link->setConfig(1.25f, 400.0f, 0.0f); // the stream interval the time rule steps by
        useSlots({0x41, 0x42});
        link->startSteam(false);
        firmwareSent();
        console();
    }
    // The default readings are valid ones, so a test that varies only ts sees the time rule alone
    // decide.
    bool decodeStream(uint32_t ts, Vec gyro = kRawGyro, Vec accel = kRawAccel) {
        return decode(sensorPacket(0xFF, ts, concat({f3(gyro), f3(accel)})));
    }
};

const float kInf = INFINITY;

} // namespace

TEST_F(LinkRefusal, ReadingsTheSensorCannotMeasureAreRefusedBeforeTheFilter) {
    // Taken from the firmware's own limits, so the boundary rows follow if those change. The limit
    // itself is accepted, and nextafter gives the very next float beyond it, which must be
    // refused.
    const float rawRateMax = RAW_RATE_LIMIT_COUNTS, rawAccelMax = RAW_ACCEL_LIMIT_COUNTS;
    // NaN needs its own rows, one with the sign bit set, because every ordered comparison with it
    // is false and a plain "greater than the limit" test would let it through. The walk's peaks
    // are 8000 x 0.07 = 560 deg/s and 72500 / 1716.004 = 42.25 m/s2, about 4.3 g. In the 0x28 row
    // the bad values are accepted because the compass reading is written to no input.
    struct {
        const char *what;
        uint8_t echo;
        std::vector<uint8_t> slots;
        Bytes data;
        bool refused;
    } cases[] = {
        {"raw rate NaN", 0xFF, {0x41, 0x42}, concat({floats({NAN, 0, 0}), f3(kRawAccel)}), true},
        {"raw rate infinite", 0xFF, {0x41, 0x42}, concat({floats({0, -kInf, 0}), f3(kRawAccel)}), true},
        {"raw rate beyond full scale (4.1e16 rad/s)", 0xFF, {0x41, 0x42},
         concat({floats({0, 0, 3.4e19f}), f3(kRawAccel)}), true},
        {"raw acceleration beyond full scale", 0xFF, {0x41, 0x42},
         concat({f3(kRawGyro), floats({0, 0, -rawAccelMax * 1.01f})}), true},
        {"raw acceleration NaN", 0xFF, {0x41, 0x42}, concat({f3(kRawGyro), floats({0, NAN, 0})}), true},
        {"at full scale plus margin", 0xFF, {0x41, 0x42},
         concat({floats({rawRateMax, -rawRateMax, 0}), floats({rawAccelMax, 0, -rawAccelMax})}), false},
        {"one float beyond full scale plus margin", 0xFF, {0x41, 0x42},
         concat({f3(kRawGyro), floats({0, std::nextafter(-rawAccelMax, -kInf), 0})}), true},
        {"raw rate NaN with its sign bit set", 0xFF, {0x41, 0x42},
         concat({floats({0, 0, std::copysign(NAN, -1.0f)}), f3(kRawAccel)}), true},
        {"negative zero and the smallest subnormal", 0xFF, {0x41, 0x42},
         concat({floats({-0.0f, 1e-45f, -1e-45f}), f3(kRawAccel)}), false},
        {"a walk's peaks: 560 deg/s, 4.3 g", 0xFF, {0x41, 0x42},
         concat({floats({8000, 0, 0}), floats({0, 72500, 0})}), false},
        {"calibrated rate beyond full scale", 0xFF, {0x26, 0x27}, floats({45.0f, 0, 0, 0, 0, 9.8f}), true},
        {"calibrated acceleration beyond full scale", 0xFF, {0x26, 0x27}, floats({1, 0, 0, 0, 0, 95.0f}), true},
        {"a reading that reaches no input may be anything", 0xFF, {0x28, 0x41, 0x42},
         concat({floats({NAN, 1e30f, 0}), f3(kRawGyro), f3(kRawAccel)}), false},
        {"answer 0x41 beyond full scale", 0x41, {0x41, 0x42}, floats({0, 4.6e8f, 0}), true},
        {"answer 0x27 NaN", 0x27, {0x41, 0x42}, floats({NAN, 0, 0}), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        // Names the base class to pass over LinkRefusal's own SetUp, which would fill slots 0 and
        // 1 with 0x41 and 0x42 and start the stream; these cases bring their own slots.
        LinkDecoder::SetUp();
        useSlots(c.slots);
        console();
        const bool decoded = decode(sensorPacket(c.echo, 1000, c.data));
        EXPECT_EQ(decoded, !c.refused);
        EXPECT_EQ(newPktCnt, 0) << "consumed either way";
        // A refused packet adds to both the specific and the total refusal counter and not to the
        // decoded one, so each packet is either refused or decoded.
        EXPECT_EQ(badReadingPktCnt, c.refused ? 1u : 0u);
        EXPECT_EQ(refusedPktCnt, c.refused ? 1u : 0u);
        EXPECT_EQ(decodedPktCnt, c.refused ? 0u : 1u);
        if (c.refused) {
            // Refusal covers the whole packet: the good readings next to a bad one are not written
            // either, so the filter never sees rates and accelerations from different samples.
            expectInputs(kUnchanged, kUnchanged);
            EXPECT_EQ(pktCnt, 0);
            EXPECT_EQ(streamCnt, 0);
            EXPECT_EQ(lastTS, 0u);
            EXPECT_EQ(console(), "processPkt(): Error - Cmd " + std::to_string(c.echo) +
                                     " reading beyond the sensor's range, refused\n");
        } else {
            // The rows have different accepted values, so only finiteness is checked here; the
            // exact scaling is covered by the slot test.
            for (int i = 0; i < 3; i++) {
                EXPECT_TRUE(std::isfinite(angular_rates_in[i]) && std::isfinite(accelerations_in[i]));
            }
        }
    }
}

// Time stamps in us; the stream interval is 1250 us.
TEST_F(LinkRefusal, StreamTimeStampMustAdvanceByWholeIntervals) {
    // A stamp passes if it lies close to a whole number of intervals after the reference: 7 us
    // late and 40 us early are accepted, 417 and 625 us off are not. Up to 4 intervals, the step
    // covers the gap; from 5 on, the packet is accepted but stands for one interval. The bound is
    // 4 s: 3120 x 1250 us = 3.9 s passes and 3300 x 1250 us = 4.125 s does not. The changed high
    // byte jumps ahead by 16777216 us, almost 17 s.
    struct {
        const char *what;
        uint32_t next; // after an accepted packet at 100000
        bool accepted;
        int intervals; // the navigation step the accepted packet's sample stands for
    } cases[] = {
        {"the next packet", 101250, true, 1},
        {"a few microseconds of jitter", 101250 + 7, true, 1},
        {"one packet lost", 100000 + 2 * 1250 - 40, true, 2},
        {"three packets lost", 100000 + 4 * 1250, true, 4},
        {"four packets lost: not filled", 100000 + 5 * 1250, true, 1},
        {"a stall of 3.9 s", 100000 + 3120 * 1250, true, 1},
        {"across the 32-bit wrap", 100000u, true, 1}, // reference moved below
        {"the same stamp again", 100000, false, 0},
        {"backwards", 100000 - 1250, false, 0},
        {"half an interval", 100000 + 625, false, 0},
        {"off the grid by a third of an interval", 100000 + 2 * 1250 + 417, false, 0},
        {"beyond the 4 s gap bound", 100000 + 3300 * 1250, false, 0},
        {"a corrupted high byte", 100000 + 0x01000000u, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        uint32_t ref = 100000;
        uint32_t next = c.next;
        if (std::string(c.what) == "across the 32-bit wrap") {
            // The reference is 4294966695, and adding 1250 wraps round to 649. The new stamp is
            // the smaller number, yet it is one interval later and has to be accepted.
            ref = 0xFFFFFFFFu - 600;
            next = ref + 1250;
        }
        // The first packet of the stream has nothing to follow, so it is accepted and sets the
        // reference.
        ASSERT_TRUE(decodeStream(ref));
        console();
        EXPECT_EQ(decodeStream(next), c.accepted);
        EXPECT_EQ(badTimePktCnt, c.accepted ? 0u : 1u);
        EXPECT_EQ(newPktCnt, 0);
        if (!c.accepted) {
            // A refused stamp must not become the reference, or one bad packet would make the next
            // good one fail as well.
            EXPECT_EQ(lastTS, ref);
            EXPECT_EQ(console(), "processPkt(): Error - Time stamp " + std::to_string(next) +
                                     " does not follow " + std::to_string(ref) + ", refused\n");
        } else {
            EXPECT_EQ(lastTS, next);
            EXPECT_EQ(streamStepIntervals, c.intervals);
        }
    }
}

// A wrong reference (a corrupted stamp that happened to pass, a module that restarted its clock)
// must not lock the stream out: three consecutive packets that follow each other take over.
TEST_F(LinkRefusal, ConsecutivePacketsThatAgreeReestablishTheTimeReference) {
    // In the first row 1000 and 2250 are refused, and 3500 is the third stamp in step, so it is
    // accepted and becomes the reference for 4750. In the fourth row no run of three forms: 10250
    // lies behind 77777, 12345 is 2095 us after 10250 and so between one and two intervals, and
    // 4000600 is 600 us off the grid of 500000. In the last row the accepted 502500 ends the run
    // begun by 9000 and 10250, so 11500 and 12750 only start a new one.
    struct {
        const char *what;
        std::vector<uint32_t> stamps;
        std::vector<bool> accepted;
    } cases[] = {
        {"module clock restarted", {500000, 501250, 1000, 2250, 3500, 4750},
         {true, true, false, false, true, true}},
        {"an accepted stamp 3 s ahead", {500000, 500000 + 2400 * 1250, 501250, 502500, 503750, 505000},
         {true, true, false, false, true, true}},
        {"packets lost while re-establishing", {500000, 9000, 9000 + 3 * 1250, 9000 + 4 * 1250, 9000 + 5 * 1250},
         {true, false, false, true, true}},
        {"refused stamps that disagree do not take over", {500000, 9000, 77777, 9000 + 1250, 12345, 4000600},
         {true, false, false, false, false, false}},
        {"a good packet in between keeps the old reference", {500000, 9000, 10250, 501250 + 1250, 11500, 12750},
         {true, false, false, true, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (size_t i = 0; i < c.stamps.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(decodeStream(c.stamps[i]), c.accepted[i]);
        }
        EXPECT_EQ(newPktCnt, 0);
    }
    // Clears the messages of the table cases before the console text of a single takeover is
    // compared whole.
    console();
    TearDown();
    SetUp();
    for (uint32_t ts : {500000u, 1000u, 2250u, 3500u}) {
        decodeStream(ts);
    }
    EXPECT_EQ(console(), "processPkt(): Error - Time stamp 1000 does not follow 500000, refused\n"
                         "processPkt(): Error - Time stamp 2250 does not follow 500000, refused\n"
                         "processPkt(): Time stamp reference 500000 replaced by 3500\n");
    EXPECT_EQ(lastTS, 3500u);
    // The packet that takes over is accepted, so only the two before it count as refused for time.
    EXPECT_EQ(badTimePktCnt, 2u);
    EXPECT_EQ(streamStepIntervals, 1) << "a new reference fills no gap";
}

TEST_F(LinkRefusal, ANewStreamStartsAFreshReferenceAndAnswersAreNotTimed) {
    ASSERT_TRUE(decodeStream(500000));
    // The stamp 7 lies far behind 500000 and would be refused in a stream packet. Answers also set
    // lastTS, as the single-answer test shows, so the stream's reference has to be kept apart from
    // it for the next check to hold.
    EXPECT_TRUE(decode(sensorPacket(0x41, 7, f3(kRawGyro)))) << "an answer's stamp is not the stream's";
    EXPECT_TRUE(decodeStream(501250)) << "and leaves the stream's reference alone";
    // Starting again must drop the old reference; otherwise 40 would be refused as a step back
    // from 501250. The next stamp, 1290, is 40 + 1250 and shows that the new reference is in use.
    link->startSteam(false);
    EXPECT_TRUE(decodeStream(40)) << "first packet of a new stream";
    EXPECT_TRUE(decodeStream(1290));
}
