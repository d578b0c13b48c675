// Streaming: the firmware's start-up sequence, packet layout and timing, slots, duration and
// delay, queueing, and the raw scaling against the motion.
#include <algorithm>

#include "motion/csv_replay.h"
#include "motion/walk.h"
#include "sensor_test_support.h"

using namespace sensortest;

namespace {

struct Packet {
    uint64_t firstByteEndPs;
    Bytes bytes;
};

// Cuts the received bytes into packets of `size` bytes (the stream runs alone on the line).
std::vector<Packet> packets(const std::vector<Rx> &rx, size_t size) {
    std::vector<Packet> out;
    for (size_t i = 0; i + size <= rx.size(); i += size) {
        Packet p{rx[i].ps, {}};
        for (size_t k = 0; k < size; ++k) p.bytes.push_back(rx[i + k].byte);
        out.push_back(p);
    }
    return out;
}

// The firmware's start-up sequence, with its pauses.
void firmwareStartUp(Bench &b) {
    b.firmwareSends(";221,94\n");
    b.firmwareSends(";86\n");
    b.runFor(1000 * kMs);
    b.runFor(50 * kMs);
    b.firmwareSends(";82,1250,400000000,0\n");
    b.runFor(1000 * kMs);
    b.firmwareSends(";80,65,66,255,255,255,255,255,255\n");
    b.runFor(1000 * kMs);
    b.runFor(500 * kMs);
}

TEST(SensorStream, FirmwareStartUpGivesA32BytePacketEvery1250us) {
    Bench b;
    firmwareStartUp(b);
    EXPECT_EQ(b.sensorSent(), text("\r\n\r\n\r\n\r\n")); // four text acknowledgements
    b.firmwareSends(Bytes{0xF9, 0x55, 0x55});
    uint64_t start = b.now;
    uint32_t ts0 = uint32_t(start / kUs);
    b.runFor(100 * kMs - 100 * kUs);

    ASSERT_GE(b.rx.size(), 8u);
    Bytes ack;
    for (int i = 0; i < 8; ++i) ack.push_back(b.rx[size_t(i)].byte);
    EXPECT_EQ(ack, header5E(ts0, 0x55, {}));
    std::vector<Rx> stream(b.rx.begin() + 8, b.rx.end());
    ASSERT_EQ(stream.size() % 32, 0u);
    std::vector<Packet> p = packets(stream, 32);
    ASSERT_EQ(p.size(), 80u); // 100 ms / 1.25 ms

    for (size_t k = 0; k < p.size(); ++k) {
        SCOPED_TRACE(k);
        const Bytes &pk = p[k].bytes;
        Bytes data(pk.begin() + 8, pk.end());
        uint64_t due = start + k * 1250 * kUs;
        EXPECT_EQ(pk, header5E(uint32_t(due / kUs), 0xFF, data)); // ts, FF, checksum, FE, 24
        // The first packet waits for the acknowledgement; every later one starts on its tick.
        double lineStart = k == 0 ? double(start) + 8 * kBytePs : double(due);
        EXPECT_NEAR(double(p[k].firstByteEndPs), lineStart + kBytePs, 1.0);
        // Slot 0 the raw rates, slot 1 the raw specific force, x y z.
        const float rate[3] = {0.125f, -0.25f, 0.5f}, force[3] = {1.5f, -2.25f, -9.5f};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(firmwareRate(floatAt(data, 4 * i)), rate[i], 1e-6) << i;
            EXPECT_NEAR(firmwareAccel(floatAt(data, 12 + 4 * i)), force[i], 1e-5) << i;
        }
    }
    EXPECT_EQ(b.model.stats().packetsStreamed, 80u);
}

TEST(SensorStream, StopsAfterItsDurationAndStartsAfterItsDelay) {
    struct Case {
        const char *timing;
        uint64_t firstAfterUs;
        size_t count;
    } cases[] = {
        {";82,1250,5000,0\n", 0, 4},      // 0, 1250, 2500, 3750
        {";82,1250,5001,0\n", 0, 5},
        {";82,1250,5000,3000\n", 3000, 4},
        {";82,1250,1,0\n", 0, 1},
        {";82,1250,0,0\n", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timing);
        Bench b;
        b.firmwareSends(";221,94\n");
        b.firmwareSends(";80,65,66,255,255,255,255,255,255\n");
        b.firmwareSends(c.timing);
        b.firmwareSends(";85\n");
        uint64_t start = b.now;
        b.runFor(50 * kMs);
        // Four text acknowledgements, then the packets.
        ASSERT_EQ(b.rx.size(), 8 + c.count * 32);
        std::vector<Rx> stream(b.rx.begin() + 8, b.rx.end());
        b.rx.resize(8);
        EXPECT_EQ(b.sensorSent(), text("\r\n\r\n\r\n\r\n"));
        std::vector<Packet> p = packets(stream, 32);
        ASSERT_EQ(p.size(), c.count);
        for (size_t k = 0; k < p.size(); ++k) {
            double due = double(start + (c.firstAfterUs + 1250 * k) * kUs);
            if (k == 0) due = std::max(due, double(start) + 2 * kBytePs); // after the "\r\n"
            EXPECT_NEAR(double(p[k].firstByteEndPs), due + kBytePs, 1.0) << k;
        }
        EXPECT_FALSE(b.model.streaming());
    }
}

TEST(SensorStream, StopCommandEndsTheStream) {
    Bench b;
    b.firmwareSends(";221,94\n;80,65,66,255,255,255,255,255,255\n;82,1250,400000000,0\n");
    b.firmwareSends(Bytes{0xF9, 0x55, 0x55});
    b.runFor(10 * kMs);
    b.firmwareSends(";86\n");
    b.runFor(kMs);
    b.sensorSent();
    b.runFor(100 * kMs);
    EXPECT_EQ(b.sensorSent(), Bytes{});
    EXPECT_FALSE(b.model.streaming());
}

TEST(SensorStream, SlotsAreLaidOutInOrderAndEmptySlotsTakeNoBytes) {
    struct Case {
        const char *slots;
        size_t length;
        int gyroAt;  // offset of the raw gyro reading, −1 if none
        int accelAt; // raw accelerometer
        int quatAt;
        int tempAt;
    } cases[] = {
        {";80,65,66,255,255,255,255,255,255\n", 24, 0, 12, -1, -1},
        {";80,65,255,66,255,255,255,255,255\n", 24, 0, 12, -1, -1},
        {";80,255,255,255,255,255,255,66,65\n", 24, 12, 0, -1, -1},
        {";80,0,65,255,255,255,255,255,255\n", 28, 16, -1, 0, -1},
        {";80,44,65,255,255,255,255,255,255\n", 16, 4, -1, -1, 0},
        {";80,0,44,65,255,255,255,255,255\n", 32, 20, -1, 0, 16},
        {";80,255,255,255,255,255,255,255,255\n", 0, -1, -1, -1, -1},
        {";80,0,1,38,39,40,44,65,66\n", 16 + 12 * 4 + 4 + 24, 68, 80, 0, 64},
    };
    FixedSource truth;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slots);
        Bench b;
        b.firmwareSends(";221,94\n;82,1250,2000,0\n");
        b.firmwareSends(c.slots);
        b.runFor(kMs);
        b.sensorSent();
        b.firmwareSends(Bytes{0xF9, 0x55, 0x55});
        b.runFor(10 * kMs);
        Bytes got = b.sensorSent();
        ASSERT_EQ(got.size(), 8 + 2 * (8 + c.length)); // ack and two packets
        Bytes pk(got.begin() + 8, got.begin() + 16 + long(c.length));
        Bytes data(pk.begin() + 8, pk.end());
        EXPECT_EQ(pk, header5E(u32At(pk, 0), 0xFF, data));
        if (c.gyroAt >= 0) {
            EXPECT_NEAR(firmwareRate(floatAt(data, size_t(c.gyroAt) + 8)), 0.5f, 1e-6);
        }
        if (c.accelAt >= 0) {
            EXPECT_NEAR(firmwareAccel(floatAt(data, size_t(c.accelAt))), 1.5f, 1e-6);
        }
        if (c.quatAt >= 0) {
            EXPECT_FLOAT_EQ(floatAt(data, size_t(c.quatAt)), float(truth.q.x));
            EXPECT_FLOAT_EQ(floatAt(data, size_t(c.quatAt) + 4), float(truth.q.y));
            EXPECT_FLOAT_EQ(floatAt(data, size_t(c.quatAt) + 8), float(truth.q.z));
            EXPECT_FLOAT_EQ(floatAt(data, size_t(c.quatAt) + 12), float(truth.q.w));
        }
        if (c.tempAt >= 0) {
            float t = floatAt(data, size_t(c.tempAt));
            EXPECT_GE(t, 77.0f);
            EXPECT_LT(t, 80.6f);
        }
    }
}

TEST(SensorStream, PacketsQueueWhenTheIntervalIsShorterThanTheirLineTime) {
    SensorParams params;
    params.maxQueuedBytes = 320; // ten packets
    Bench b(std::make_shared<FixedSource>(), motion::ImuErrorModel(), params);
    b.firmwareSends(";221,94\n;80,65,66,255,255,255,255,255,255\n;82,200,20000,0\n;85\n");
    uint64_t start = b.now;
    b.runFor(100 * kMs);
    b.rx.erase(b.rx.begin(), b.rx.begin() + 8); // the four text acknowledgements
    // 100 packets fall due in 20 ms; the line carries one per 347 µs, back to back.
    const SensorStats &s = b.model.stats();
    EXPECT_EQ(s.packetsStreamed + s.packetsDropped, 100u);
    EXPECT_GT(s.packetsDropped, 0u);
    ASSERT_EQ(b.rx.size(), s.packetsStreamed * 32);
    for (size_t i = 1; i < b.rx.size(); ++i)
        EXPECT_NEAR(double(b.rx[i].ps - b.rx[i - 1].ps), kBytePs, 1.0) << i;
    // Each packet keeps the time stamp of its own tick.
    std::vector<Packet> p = packets(b.rx, 32);
    EXPECT_EQ(u32At(p[1].bytes, 0) - u32At(p[0].bytes, 0), 200u);
    EXPECT_EQ(u32At(p[0].bytes, 0), uint32_t(start / kUs));
}

// A walk streamed without sensor errors: decoded as the firmware decodes it, every packet gives
// the motion's own rate and specific force at the packet's time, to single precision.
TEST(SensorStream, RawScalingRoundTripsToTheMotion) {
    motion::GaitParams gait;
    gait.openingStandS = 0.5;
    auto walk = std::make_shared<motion::WalkSource>(motion::lineCourse(3.0, gait), gait, "line");
    Bench b(walk);
    b.runTo(3 * 1000 * kMs); // the motion waits for the stream
    b.firmwareSends(";221,94\n;80,65,66,255,255,255,255,255,255\n;82,1250,400000000,0\n");
    b.firmwareSends(Bytes{0xF9, 0x55, 0x55});
    uint64_t start = b.now;
    b.runFor(2000 * kMs);
    b.rx.erase(b.rx.begin(), b.rx.begin() + 3 * 2 + 8); // acknowledgements
    EXPECT_TRUE(b.model.motionStarted());
    EXPECT_EQ(b.model.motionStartPs(), start);
    std::vector<Packet> p = packets(b.rx, 32);
    ASSERT_GE(p.size(), 1500u);
    double maxRateErr = 0, maxAccErr = 0, maxRate = 0;
    for (size_t k = 0; k < p.size(); ++k) {
        double t = double(u32At(p[k].bytes, 0) - uint32_t(start / kUs)) * 1e-6;
        EXPECT_NEAR(t, k * 0.00125, 1e-6);
        motion::MotionSample m = walk->at(k * 0.00125);
        for (int i = 0; i < 3; ++i) {
            float rate = firmwareRate(floatAt(p[k].bytes, 8 + 4 * size_t(i)));
            float acc = firmwareAccel(floatAt(p[k].bytes, 20 + 4 * size_t(i)));
            maxRateErr = std::max(maxRateErr, std::fabs(rate - m.angularRate[i]) / std::max(1.0, std::fabs(m.angularRate[i])));
            maxAccErr = std::max(maxAccErr, std::fabs(acc - m.specificForce[i]) / std::max(1.0, std::fabs(m.specificForce[i])));
            maxRate = std::max(maxRate, std::fabs(m.angularRate[i]));
        }
    }
    EXPECT_LT(maxRateErr, 5e-7);
    EXPECT_LT(maxAccErr, 5e-7);
    EXPECT_GT(maxRate, 1.0); // the walk did swing
}

} // namespace

namespace {

// A recorded walk (about 200 Hz, jittered stamps) through the stream at 1.25 ms: each packet
// decodes to the file's values interpolated at its time, and the truth goes along.
TEST(SensorStream, RecordedWalkReplaysAtTheStreamInterval) {
    auto log = std::make_shared<motion::CsvReplaySource>(std::string(IMU_LOG_DIR) +
                                                         "/2017-11-22-11-30-14.csv");
    ASSERT_TRUE(log->ok()) << log->error();
    const auto &rows = log->rows();
    Bench b(log);
    b.firmwareSends(";221,94\n;80,65,66,255,255,255,255,255,255\n;82,1250,400000000,0\n");
    b.firmwareSends(Bytes{0xF9, 0x55, 0x55});
    uint64_t start = b.now;
    b.runFor(3000 * kMs);
    b.rx.erase(b.rx.begin(), b.rx.begin() + 3 * 2 + 8);
    std::vector<Packet> p = packets(b.rx, 32);
    ASSERT_EQ(p.size(), 2400u);
    size_t j = 0, atSample = 0;
    for (size_t k = 0; k < p.size(); ++k) {
        double t = k * 0.00125;
        while (rows[j + 1].t < t) ++j;
        double a = (t - rows[j].t) / (rows[j + 1].t - rows[j].t);
        if (a < 1e-9) ++atSample;
        for (int i = 0; i < 3; ++i) {
            double w = rows[j].w[i] + a * (rows[j + 1].w[i] - rows[j].w[i]);
            double f = rows[j].f[i] + a * (rows[j + 1].f[i] - rows[j].f[i]);
            ASSERT_NEAR(firmwareRate(floatAt(p[k].bytes, 8 + 4 * size_t(i))), w, 1e-6 + 1e-6 * std::fabs(w)) << k;
            ASSERT_NEAR(firmwareAccel(floatAt(p[k].bytes, 20 + 4 * size_t(i))), f, 1e-6 * std::max(1.0, std::fabs(f))) << k;
        }
        motion::MotionSample truth = b.model.truthAt(start + k * 1250 * kUs);
        double px = rows[j].p.x + a * (rows[j + 1].p.x - rows[j].p.x);
        ASSERT_TRUE(truth.truth.hasPosition);
        ASSERT_NEAR(truth.truth.position.x, px, 1e-9) << k;
    }
    EXPECT_GE(atSample, 1u); // packet 0 falls on the first sample
}

} // namespace
