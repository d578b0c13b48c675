// Replay of IMU logs: the file's values at its sample times, linear in between, truth carried.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "motion/csv_replay.h"

using namespace motion;

namespace {

const char *kLog =
    "t,ax,ay,az,gx,gy,gz,px,py,pz\n"
    "10.000,1.0,2.0,-9.0,0.1,0.2,0.3,5.0,6.0,-1.0\n"
    "10.004,3.0,2.0,-9.5,0.3,0.0,0.3,5.1,6.0,-1.0\n"
    "10.0095,3.0,-4.0,-9.5,0.3,0.0,-0.8,5.1,6.2,-1.2\n";

TEST(MotionCsvReplay, GivesTheSamplesAtTheirTimesAndInterpolatesBetween) {
    std::vector<ImuLogRow> rows;
    bool hasPos = false;
    std::string err;
    ASSERT_TRUE(parseImuLog(kLog, rows, hasPos, err)) << err;
    CsvReplaySource src(rows, hasPos, "inline");
    ASSERT_TRUE(src.ok());
    EXPECT_NEAR(src.durationS(), 0.0095, 1e-12); // time counts from the first sample

    struct Case {
        double t;
        Vec3 f, w, p;
    } cases[] = {
        {0.0, {1.0, 2.0, -9.0}, {0.1, 0.2, 0.3}, {5.0, 6.0, -1.0}},
        {0.001, {1.5, 2.0, -9.125}, {0.15, 0.15, 0.3}, {5.025, 6.0, -1.0}},
        {0.004, {3.0, 2.0, -9.5}, {0.3, 0.0, 0.3}, {5.1, 6.0, -1.0}},
        {0.00675, {3.0, -1.0, -9.5}, {0.3, 0.0, -0.25}, {5.1, 6.1, -1.1}},
        {0.0095, {3.0, -4.0, -9.5}, {0.3, 0.0, -0.8}, {5.1, 6.2, -1.2}},
        {5.0, {3.0, -4.0, -9.5}, {0.3, 0.0, -0.8}, {5.1, 6.2, -1.2}}, // rests after the end
        {-1.0, {1.0, 2.0, -9.0}, {0.1, 0.2, 0.3}, {5.0, 6.0, -1.0}},
    };
    for (const Case &c : cases) {
        MotionSample s = src.at(c.t);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(s.specificForce[i], c.f[i], 1e-12) << "t=" << c.t << " axis " << i;
            EXPECT_NEAR(s.angularRate[i], c.w[i], 1e-12) << "t=" << c.t << " axis " << i;
            EXPECT_NEAR(s.truth.position[i], c.p[i], 1e-12) << "t=" << c.t << " axis " << i;
        }
        EXPECT_TRUE(s.truth.hasPosition);
        EXPECT_FALSE(s.truth.hasAttitude);
    }
    EXPECT_NEAR(src.at(0.002).truth.velocity.x, 0.1 / 0.004, 1e-9);
}

TEST(MotionCsvReplay, ColumnsAreFoundByNameAndBadFilesRefused) {
    std::vector<ImuLogRow> rows;
    bool hasPos = true;
    std::string err;
    ASSERT_TRUE(parseImuLog("gz,gy,gx,az,ay,ax,t\n0.3,0.2,0.1,-9,2,1,0\n0.3,0.2,0.1,-9,2,1,1\n",
                            rows, hasPos, err));
    EXPECT_FALSE(hasPos);
    EXPECT_EQ(rows[0].f.x, 1.0);
    EXPECT_EQ(rows[0].w.z, 0.3);

    // The shared reader's refusals (its own tests have the whole table) reach the motion source.
    struct Bad {
        const char *text, *why;
    } bad[] = {
        {"t,ax,ay,az,gx,gy\n0,1,2,3,4,5\n", "line 1: missing column 'gz'"},
        {"t,ax,ay,az,gx,gy,gz\n0,1,2,nan,4,5,6\n", "line 2: column 'az' is not a finite number: 'nan'"},
        {"t,ax,ay,az,gx,gy,gz\n1,1,2,3,4,5,6\n1,1,2,3,4,5,6\n", "line 3: time does not increase"},
    };
    for (const Bad &b : bad) {
        EXPECT_FALSE(parseImuLog(b.text, rows, hasPos, err));
        EXPECT_EQ(err, b.why);
    }
    CsvReplaySource missing("/nonexistent/walk.csv");
    EXPECT_FALSE(missing.ok());
}

class MotionRecordedWalk : public ::testing::TestWithParam<const char *> {};

// The recorded walks (about 200 Hz, jittered time stamps) replayed at the 1.25 ms stream interval.
TEST_P(MotionRecordedWalk, ReplaysAtTheStreamIntervalWithItsTruth) {
    std::string path = std::string(IMU_LOG_DIR) + "/" + GetParam();
    CsvReplaySource src(path);
    ASSERT_TRUE(src.ok()) << src.error();
    ASSERT_TRUE(src.hasPosition());
    const auto &r = src.rows();
    ASSERT_GT(r.size(), 5000u);

    // At the file's own sample times the replay is the file.
    for (size_t i = 0; i < r.size(); i += 97) {
        MotionSample s = src.at(r[i].t);
        EXPECT_NEAR(norm(s.specificForce - r[i].f), 0.0, 1e-9);
        EXPECT_NEAR(norm(s.angularRate - r[i].w), 0.0, 1e-9);
        EXPECT_NEAR(norm(s.truth.position - r[i].p), 0.0, 1e-12);
    }
    // On the 1.25 ms grid every value is the straight line between the two samples around it.
    size_t j = 0, ticks = 0;
    for (double t = 0.0; t <= src.durationS(); t = double(++ticks) * 0.00125) {
        while (r[j + 1].t < t && j + 2 < r.size()) ++j;
        double k = (t - r[j].t) / (r[j + 1].t - r[j].t);
        ASSERT_GE(k, 0.0);
        ASSERT_LE(k, 1.0);
        MotionSample s = src.at(t);
        Vec3 f = r[j].f + k * (r[j + 1].f - r[j].f);
        Vec3 p = r[j].p + k * (r[j + 1].p - r[j].p);
        ASSERT_NEAR(norm(s.specificForce - f), 0.0, 1e-9) << "t=" << t;
        ASSERT_NEAR(norm(s.truth.position - p), 0.0, 1e-9) << "t=" << t;
    }
    EXPECT_NEAR(double(ticks) * 0.00125, src.durationS(), 0.00125);
    // The walk starts at rest: the replay reads about g.
    EXPECT_NEAR(norm(src.at(0.5).specificForce), 9.8, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Logs, MotionRecordedWalk,
                         ::testing::Values("2017-11-22-11-22-03.csv", "2017-11-22-11-27-30.csv",
                                           "2017-11-22-11-30-14.csv"));

} // namespace
