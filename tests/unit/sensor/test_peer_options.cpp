// The command-line options of the module and its motion, and the model built from them.
#include "sensor/peer_options.h"

#include <algorithm>

#include "cli/cli_values.h"

#include "sensor_test_support.h"

using namespace sensortest;

namespace {

// The module's options on a command line of their own; true when CLI11 took every argument.
bool parse(std::vector<std::string> args, PeerOptions &o, std::string &err) {
    CLI::App app("test", "board-sim");
    addPeerOptions(app, o, "Sensor");
    std::reverse(args.begin(), args.end()); // CLI11 takes a vector in reverse order
    try {
        app.parse(args);
    } catch (const CLI::ParseError &e) {
        err = e.what();
        return false;
    }
    return true;
}

TEST(SensorPeerOptions, ValuesAreTakenTypedAndBounded) {
    PeerOptions o;
    std::string err;
    ASSERT_TRUE(parse({"--motion", "csv:/tmp/walk.csv", "--course-seconds", "120", "--seed", "42",
                       "--imu-grade", "tactical", "--gyro-noise", "1e-4", "--accel-bias", "0.03", "--tilt",
                       "5,-10,90", "--fault", "drop:0.001", "--fault", "stall:m10,0.5", "--sensor-baud",
                       "460800", "--stance", "0.4"},
                      o, err))
        << err;
    EXPECT_EQ(o.motion, "csv:/tmp/walk.csv");
    EXPECT_EQ(o.seconds, 120.0);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.imuGrade, "tactical");
    EXPECT_EQ(o.gyroNoise, 1e-4);
    EXPECT_EQ(o.tiltDeg[2], 90.0);
    ASSERT_EQ(o.faults.size(), 2u);
    EXPECT_TRUE(o.faults[1].motionTime);
    EXPECT_EQ(o.baud, 460800.0);
    EXPECT_EQ(o.stanceS, 0.4);

    // Bad text, non-finite values and values whose course would take memory or time without
    // bound are refused with the option named.
    struct Bad {
        const char *flag, *value;
    } bad[] = {
        {"--motion", "run"},        {"--motion", "csv:"},         {"--course-seconds", "-1"},
        {"--course-seconds", "ten"}, {"--course-seconds", "1e12"}, {"--course-seconds", "nan"},
        {"--seed", "-3"},           {"--imu-grade", "military"},  {"--tilt", "5,10"},
        {"--tilt", "5,10,inf"},     {"--fault", "zap:1"},         {"--stance", "0"},
        {"--sensor-baud", "0"},     {"--stride", "1e-9"},         {"--gyro-noise", "inf"},
        {"--accel-bias", "-0.1"},
    };
    for (const Bad &b : bad) {
        PeerOptions fresh;
        EXPECT_FALSE(parse({b.flag, b.value}, fresh, err)) << b.flag << " " << b.value;
        EXPECT_NE(err.find(b.flag), std::string::npos) << err;
    }
    CLI::App app("test", "board-sim");
    addPeerOptions(app, o, "Sensor module and motion");
    std::string help = app.help();
    for (const char *f : {"Sensor module and motion", "--motion", "--seed", "--imu-grade", "--fault",
                          "still|still-tilted|line|loop"})
        EXPECT_NE(help.find(f), std::string::npos) << f;
}

TEST(SensorPeerOptions, GradeDefaultsAndExplicitDensities) {
    motion::ImuErrorParams p, industrial;
    motion::imuGrade("industrial", industrial);
    std::string err;
    PeerOptions o;
    ASSERT_TRUE(peerImuErrors(o, p, err));
    EXPECT_EQ(p.gyroNoise, industrial.gyroNoise);
    o.motion = "csv:x.csv"; // a log is real data already
    ASSERT_TRUE(peerImuErrors(o, p, err));
    EXPECT_EQ(p.gyroNoise, 0.0);
    o.accelBias = 0.5;
    ASSERT_TRUE(peerImuErrors(o, p, err));
    EXPECT_EQ(p.accelBias, 0.5);
    EXPECT_EQ(p.gyroBias, 0.0);
}

TEST(SensorPeerOptions, BuiltModelsFollowTheirOptions) {
    std::string err;
    PeerOptions o;
    o.motion = "still-tilted";
    o.imuGrade = "ideal";
    auto m = buildSensorModel(o, err);
    ASSERT_TRUE(m) << err;
    // Tilted by 10° roll, −5° pitch: gravity no longer along z alone.
    motion::MotionSample s = m->truthAt(0);
    EXPECT_NEAR(s.specificForce.y, -9.7801 * std::sin(10 * motion::kDegToRad) * std::cos(5 * motion::kDegToRad), 1e-3);
    EXPECT_NEAR(s.specificForce.x, -9.7801 * std::sin(5 * motion::kDegToRad), 1e-3);

    o.motion = "loop";
    o.seconds = 10;
    m = buildSensorModel(o, err);
    ASSERT_TRUE(m);
    EXPECT_NE(m->motion().describe().find("loop"), std::string::npos);
    EXPECT_GT(m->motion().durationS(), 40.0); // one whole lap at least

    o.motion = "csv:" IMU_LOG_DIR "/2017-11-22-11-27-30.csv";
    m = buildSensorModel(o, err);
    ASSERT_TRUE(m) << err;
    EXPECT_NEAR(m->motion().durationS(), 28.4, 0.1);
    o.motion = "csv:/nonexistent.csv";
    EXPECT_FALSE(buildSensorModel(o, err));
    EXPECT_NE(err.find("cannot open"), std::string::npos);

    // The same seed gives the same noisy readings.
    PeerOptions n;
    auto a = buildSensorModel(n, err), b = buildSensorModel(n, err);
    n.seed = 2;
    auto c = buildSensorModel(n, err);
    Bytes ra = a->readingBytes(0x42, 0), rb = b->readingBytes(0x42, 0), rc = c->readingBytes(0x42, 0);
    EXPECT_EQ(ra, rb);
    EXPECT_NE(ra, rc);
}

} // namespace
