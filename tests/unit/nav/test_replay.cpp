// imu-replay's pieces: the IMU log reader, the heading-free track fit, replays of synthetic logs
// whose answer is known in closed form, and the recorded walks against their measured figures.
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "imu_log.h"
#include "replay.h"
#include "track_metrics.h"

namespace {

// ---- reader ----
struct BadLogCase {
    const char *name;
    const char *text;
    const char *error;
};

TEST(NavReplayReader, BadInputNamesTheLine) {
    const BadLogCase cases[] = {
        {"missing column", "t,ax,ay,az,gx,gy\n0,0,0,-9.8,0,0\n", "line 1: missing column 'gz'"},
        {"time goes back",
         "t,ax,ay,az,gx,gy,gz\n0,0,0,-9.8,0,0,0\n0.005,0,0,-9.8,0,0,0\n0.004,0,0,-9.8,0,0,0\n",
         "line 4: time does not increase"},
        {"time repeats", "t,ax,ay,az,gx,gy,gz\n0,0,0,-9.8,0,0,0\n0,0,0,-9.8,0,0,0\n",
         "line 3: time does not increase"},
        {"not a number", "t,ax,ay,az,gx,gy,gz\n0,0,0,-9.8,0,0,0\n0.005,0,x1,-9.8,0,0,0\n",
         "line 3: column 'ay' is not a number: 'x1'"},
        {"number with trailing junk", "t,ax,ay,az,gx,gy,gz\n0,0,0,-9.8q,0,0,0\n",
         "line 2: column 'az' is not a number"},
        {"short line", "t,ax,ay,az,gx,gy,gz\n0,0,0,-9.8,0,0,0\n0.005,0,0\n",
         "line 3: expected 7 fields, found 3"},
        {"partial truth", "t,ax,ay,az,gx,gy,gz,px,py\n0,0,0,-9.8,0,0,0,1,2\n", "line 1: truth needs all of px, py, pz"},
        {"nan truth", "t,ax,ay,az,gx,gy,gz,px,py,pz\n0,0,0,-9.8,0,0,0,1,nan,3\n",
         "line 2: column 'py' is not a finite number: 'nan'"},
        {"inf reading", "t,ax,ay,az,gx,gy,gz\n0,0,0,-9.8,0,0,0\n0.005,inf,0,-9.8,0,0,0\n",
         "line 3: column 'ax' is not a finite number: 'inf'"},
        {"overflowing reading", "t,ax,ay,az,gx,gy,gz\n0,0,0,-9.8,0,1e400,0\n",
         "line 2: column 'gy' is not a finite number: '1e400'"},
        {"extra field", "t,ax,ay,az,gx,gy,gz\n0,0,0,-9.8,0,0,0\n0.005,0,0,-9.8,0,0,0,7\n",
         "line 3: expected 7 fields, found 8"},
        {"empty field", "t,ax,ay,az,gx,gy,gz\n0,0,,-9.8,0,0,0\n", "line 2: column 'ay' is not a number: ''"},
        {"header only", "t,ax,ay,az,gx,gy,gz\n", "line 2: no rows"},
        {"empty", "", "line 1: empty file"},
    };
    for (const BadLogCase &c : cases) {
        std::istringstream in(c.text);
        track::ImuLog log;
        std::string error;
        EXPECT_FALSE(track::readImuLog(in, log, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": got '" << error << "'";
    }
    // A file names itself; a directory is refused rather than read as an empty file.
    track::ImuLog log;
    std::string error;
    EXPECT_FALSE(track::readImuLogFile("/tmp", log, error));
    EXPECT_EQ(error, "/tmp: is a directory, not a CSV file");
    EXPECT_FALSE(track::readImuLogFile("/nonexistent/walk.csv", log, error));
    EXPECT_EQ(error, "/nonexistent/walk.csv: cannot open");
}

TEST(NavReplayReader, ColumnsFoundByName) {
    std::istringstream in(
        "gz,gy,gx,extra,az,ay,ax,t,pz,py,px\r\n"
        "0.3,0.2,0.1,99,-9.8,2,1,0.0,-0.5,0.25,0.125\r\n"
        "\n"
        "0.6,0.5,0.4,99,-9.7,5,4,0.01,-1,-2,-3\n");
    track::ImuLog log;
    std::string error;
    ASSERT_TRUE(track::readImuLog(in, log, error)) << error;
    ASSERT_EQ(log.samples.size(), 2u);
    EXPECT_TRUE(log.has_truth);
    const track::ImuSample &s = log.samples[0];
    EXPECT_EQ(s.acc[0], 1.0);
    EXPECT_EQ(s.acc[1], 2.0);
    EXPECT_EQ(s.acc[2], -9.8);
    EXPECT_EQ(s.gyro[0], 0.1);
    EXPECT_EQ(s.gyro[2], 0.3);
    EXPECT_EQ(s.truth[0], 0.125);
    EXPECT_EQ(s.truth[2], -0.5);
    EXPECT_EQ(log.samples[1].t, 0.01);
}

TEST(NavReplayReader, MedianPeriodAndResampling) {
    track::ImuLog log;
    const double times[] = {0.0, 0.004, 0.010, 0.015, 0.0201};
    for (double t : times) {
        track::ImuSample s;
        s.t = t;
        s.acc[0] = 100.0 * t;  // linear in time, so interpolation is exact
        s.truth[1] = -t;
        log.samples.push_back(s);
    }
    EXPECT_NEAR(track::medianPeriod(log), 0.00505, 1e-12);  // periods 4, 6, 5, 5.1 ms
    const track::ImuLog up = track::resampleLinear(log, 800.0);
    ASSERT_EQ(up.samples.size(), 17u);  // 0 .. 0.02 s every 1.25 ms
    for (const track::ImuSample &s : up.samples) {
        EXPECT_NEAR(s.acc[0], 100.0 * s.t, 1e-9);
        EXPECT_NEAR(s.truth[1], -s.t, 1e-12);
    }
}

// ---- track fit ----
TEST(NavReplayMetrics, FitRecoversRotationAndTranslation) {
    std::vector<track::Point3> est, truth, mirrored;
    const double yaw = 2.0, c = std::cos(yaw), s = std::sin(yaw);
    for (int k = 0; k < 50; k++) {
        const track::Point3 e{std::cos(0.3 * k) * k * 0.1, std::sin(0.2 * k), 0.01 * k};
        est.push_back(e);
        truth.push_back({c * e.x - s * e.y + 1.5, s * e.x + c * e.y - 0.5, e.z + 0.2});
        mirrored.push_back({truth.back().x, -truth.back().y, truth.back().z});
    }
    const track::VerticalFit fit = track::fitAboutVertical(est, truth);
    EXPECT_NEAR(fit.yaw_rad, yaw, 1e-9);
    EXPECT_NEAR(fit.rmse_m, 0.0, 1e-9);
    EXPECT_NEAR(fit.offset.z, 0.2, 1e-9);
    EXPECT_NEAR(track::pathLength({{0, 0, 0}, {3, 4, 0}, {3, 4, 1}}), 6.0, 1e-12);

    // A left-handed truth is fitted only after mirroring.
    EXPECT_GT(track::fitAboutVertical(est, mirrored).rmse_m, 0.1);
    const track::VerticalFit either = track::fitAboutVerticalEitherHandedness(est, mirrored);
    EXPECT_TRUE(either.truth_mirrored);
    EXPECT_NEAR(either.rmse_m, 0.0, 1e-9);
    EXPECT_FALSE(track::fitAboutVerticalEitherHandedness(est, truth).truth_mirrored);
}

// ---- replays of synthetic logs ----
struct Motion {
    double acc[3];
    double gyro[3];
    double truth[3];
};

track::ImuLog synthesise(double seconds, double rate_hz, const std::function<Motion(double)> &at,
                         double noise_acc = 0, double noise_gyro = 0) {
    std::mt19937 rng(99);
    std::normal_distribution<double> n01;
    track::ImuLog log;
    log.has_truth = true;
    const int n = (int)std::lround(seconds * rate_hz);
    for (int k = 0; k < n; k++) {
        const double t = k / rate_hz;
        const Motion m = at(t);
        track::ImuSample s;
        s.t = t;
        for (int i = 0; i < 3; i++) {
            s.acc[i] = m.acc[i] + noise_acc * n01(rng);
            s.gyro[i] = m.gyro[i] + noise_gyro * n01(rng);
            s.truth[i] = m.truth[i];
        }
        log.samples.push_back(s);
    }
    return log;
}

const double kG = 9.7801;  // the filter's g after the alignment at the start-up settings

TEST(NavReplaySynthetic, StillForTenSecondsStaysWithinAMillimetre) {
    const track::ImuLog log = synthesise(
        10.0, 200.0, [](double) { return Motion{{0, 0, -kG}, {0, 0, 0}, {0, 0, 0}}; }, 0.02,
        0.002);
    const track::ReplayResult r = track::replayLog(log, track::ReplaySettings());
    ASSERT_EQ(r.track.size(), log.samples.size() - 16);
    EXPECT_LT(r.return_to_start_m, 1e-3);
    EXPECT_LT(track::distance(r.final_position, track::Point3{}), 1e-3);
    EXPECT_GT(r.zupt_fraction, 0.99);
}

// Turning on the spot at a constant yaw rate: the heading grows by the rate times the time
// navigated, and the detector still sees a stationary foot, so the position stays put.
TEST(NavReplaySynthetic, ConstantYawRateOnTheSpot) {
    const double rate = 0.5;  // rad/s, inside the detector's stillness at the start-up settings
    const track::ImuLog log = synthesise(8.0, 200.0, [rate](double) {
        return Motion{{0, 0, -kG}, {0, 0, rate}, {0, 0, 0}};
    });
    const track::ReplayResult r = track::replayLog(log, track::ReplaySettings());
    const float *q = r.track.back().quaternion;
    const double yaw = 2.0 * std::atan2((double)q[2], (double)q[3]);
    const double expected = std::remainder(rate * 0.005 * (double)r.track.size(), 2 * M_PI);
    EXPECT_NEAR(std::remainder(yaw - expected, 2 * M_PI), 0.0, 1e-3);
    EXPECT_LT(r.return_to_start_m, 1e-3);
}

// Rest, 1 s at +1 m/s^2 along x, 1 s at -1 m/s^2, rest: 1 m forward. The detector is set to see
// only true rest (its statistic during the push is about 2 for a noiseless log).
TEST(NavReplaySynthetic, ConstantAccelerationBracketedByRest) {
    const double a = 1.0;
    const track::ImuLog log = synthesise(6.0, 200.0, [a](double t) {
        double ax = 0, x = 0;
        if (t < 2) {
            x = 0;
        } else if (t < 3) {
            ax = a;
            x = 0.5 * a * (t - 2) * (t - 2);
        } else if (t < 4) {
            ax = -a;
            x = a - 0.5 * a * (4 - t) * (4 - t);
        } else {
            x = a;
        }
        return Motion{{ax, 0, -kG}, {0, 0, 0}, {x, 0, 0}};
    });
    track::ReplaySettings settings;
    settings.threshold = 1.0;
    const track::ReplayResult r = track::replayLog(log, settings);
    EXPECT_NEAR(r.final_position.x, 1.0, 0.02);
    EXPECT_NEAR(r.final_position.y, 0.0, 1e-4);
    EXPECT_NEAR(r.final_position.z, 0.0, 1e-3);
    EXPECT_LT(r.rmse_aligned_m, 0.02);
    EXPECT_NEAR(r.distance_m, 1.0, 1e-3);
    EXPECT_TRUE(r.distance_of_truth);
    EXPECT_LT(r.final_error_m, 0.02);
}

// ---- replays of the recorded walks ----
// The filter alone at the logs' own rate with the start-up settings, against figures measured on
// these logs. The replay has no random part, so the same code gives the same figures on every
// machine; the margin of one half is room for changes that move the rounding or the detector's
// decisions a little without being wrong, while a fault that doubles a walk's error fails (a
// transposed element of the specific-force rotation gives 2.8 to 3.3 times the aligned RMS on two
// of the walks).
struct RecordedWalk {
    const char *file;
    double rmse_aligned_m;  // measured
    double final_error_m;   // measured
};

TEST(NavReplayRecordedWalks, ErrorsStayNearTheMeasuredFigures) {
    const double kMargin = 1.5;
    const RecordedWalk walks[] = {
        {"2017-11-22-11-22-03.csv", 0.124, 0.318},
        {"2017-11-22-11-27-30.csv", 0.298, 0.800},
        {"2017-11-22-11-30-14.csv", 0.258, 0.669},
    };
    for (const RecordedWalk &w : walks) {
        SCOPED_TRACE(w.file);
        track::ImuLog log;
        std::string error;
        ASSERT_TRUE(track::readImuLogFile(std::string(IMU_LOG_DIR) + "/" + w.file, log, error))
            << error;
        const track::ReplayResult r = track::replayLog(log, track::ReplaySettings());
        ASSERT_TRUE(r.has_truth);
        std::printf("%s: rmse_aligned_m %.3f (limit %.3f), final error %.3f m (limit %.3f)\n",
                    w.file, r.rmse_aligned_m, kMargin * w.rmse_aligned_m, r.final_error_m,
                    kMargin * w.final_error_m);
        EXPECT_LT(r.rmse_aligned_m, kMargin * w.rmse_aligned_m);
        EXPECT_LT(r.final_error_m, kMargin * w.final_error_m);
    }
}

}  // namespace
