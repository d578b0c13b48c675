// Sample ring (update_imu_data_buffers) and zero-velocity detector (ZUPT_detector).
#include <cmath>
#include <vector>

#include "nav_test_support.h"

using navtest::NavTest;
using navtest::setVec3;

namespace {

class NavDetector : public NavTest {
protected:
    void store(float ax, float ay, float az, float gx = 0, float gy = 0, float gz = 0) {
        setVec3(accelerations_in, ax, ay, az);
        setVec3(angular_rates_in, gx, gy, gz);
        update_imu_data_buffers();
    }
    void fillWindow(float ax, float ay, float az, float gx = 0, float gy = 0, float gz = 0) {
        for (int k = 0; k < detector_Window_size; k++) {
            store(ax, ay, az, gx, gy, gz);
        }
        ZUPT_detector();
    }
};

struct StatCase {
    const char *name;
    vec3 acc;
    vec3 rate;
    double expected;
    bool still;
};

TEST_F(NavDetector, StatisticOfConstantWindows) {
    const float s2g = 0.006f * 0.006f;
    const StatCase cases[] = {
        {"level at rest", {0, 0, -g}, {0, 0, 0}, 0.0, true},
        {"1.2 rad/s: four fifths of the threshold", {0, 0, -g}, {1.2f, 0, 0}, 1.44 / s2g, true},
        {"1.5 rad/s: five quarters of it", {0, 0, -g}, {1.5f, 0, 0}, 2.25 / s2g, false},
        {"1 m/s^2 too much along gravity", {0, 0, -g - 1}, {0, 0, 0}, 816.3, true},
        {"tilted at rest, exactly g", {g * 0.6f, 0, -g * 0.8f}, {0, 0, 0}, 0.0, true},
    };
    for (const StatCase &c : cases) {
        fillWindow(c.acc[0], c.acc[1], c.acc[2], c.rate[0], c.rate[1], c.rate[2]);
        EXPECT_NEAR(Test_statistics, c.expected, 1e-4 * c.expected + 1e-3) << c.name;
        EXPECT_EQ(zupt, c.still) << c.name;
    }
}

// A window of different samples against the statistic written out in double.
TEST_F(NavDetector, StatisticOfMixedWindow) {
    const float acc[3][3] = {{0.3f, -0.1f, -9.7f}, {-0.2f, 0.4f, -9.9f}, {0.1f, 0.0f, -9.5f}};
    const float rate[3][3] = {{0.01f, 0.02f, -0.03f}, {0.0f, -0.05f, 0.02f}, {0.04f, 0.0f, 0.0f}};
    for (int k = 0; k < 3; k++) {
        store(acc[k][0], acc[k][1], acc[k][2], rate[k][0], rate[k][1], rate[k][2]);
    }
    ZUPT_detector();
    double m[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
        for (int j = 0; j < 3; j++) {
            m[j] += acc[k][j] / 3.0;
        }
    }
    const double mn = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    double t = 0;
    for (int k = 0; k < 3; k++) {
        for (int j = 0; j < 3; j++) {
            const double d = acc[k][j] - m[j] * g / mn;
            t += d * d / (0.035 * 0.035) + (double)rate[k][j] * rate[k][j] / (0.006 * 0.006);
        }
    }
    EXPECT_NEAR(Test_statistics, t / 3.0, 1e-4 * t);
}

TEST_F(NavDetector, ZeroMeanGivesNaNAndNoDecision) {
    zupt = true;
    ZUPT_detector();  // all-zero ring at start-up
    EXPECT_TRUE(std::isnan(Test_statistics));
    EXPECT_FALSE(zupt);
}

TEST_F(NavDetector, ThresholdIsStrict) {
    fillWindow(0, 0, -g, 1.2f, 0, 0);
    detector_threshold = Test_statistics;
    ZUPT_detector();
    EXPECT_FALSE(zupt);
}

TEST_F(NavDetector, SingleSampleWindow) {
    detector_Window_size = 1;
    store(0.5f, -1.0f, -9.0f, 0.1f, 0.0f, -0.2f);
    ZUPT_detector();
    const double a = std::sqrt(0.25 + 1.0 + 81.0);
    const double expected =
        (a - g) * (a - g) / (0.035 * 0.035) + (0.01 + 0.04) / (0.006 * 0.006);
    EXPECT_NEAR(Test_statistics, expected, 1e-4 * expected);
    EXPECT_EQ(accelerations_out[0], 0.5f);  // the newest sample is handed out
}

// Delayed sample handed out after each store, for the window sizes that matter: odd, even, one.
struct RingCase {
    uint8_t window;
    std::vector<float> expected_out;  // accelerations_out[0] after storing samples 1, 2, 3, ...
};

TEST_F(NavDetector, RingHandsOutCentreSample) {
    const RingCase cases[] = {
        {3, {0, 1, 2, 3, 4, 5, 6}},     // slot 2 after slot 0: empty at first
        {4, {0, 0, 1, 2, 3, 4, 5, 6}},  // two samples back; after slot 1 comes slot 3
        {1, {1, 2, 3, 4}},              // the newest
    };
    for (const RingCase &c : cases) {
        ins_reset_for_test();
        detector_Window_size = c.window;
        for (size_t k = 0; k < c.expected_out.size(); k++) {
            store((float)(k + 1), 0, 0, 0, 0, -(float)(k + 1));
            EXPECT_EQ(accelerations_out[0], c.expected_out[k]) << "W " << int(c.window) << " k " << k;
            EXPECT_EQ(angular_rates_out[2], -c.expected_out[k]);
        }
    }
}

// Lowering the window below the index + 1: the 8-bit index counts on to 255, wraps to 0 and the
// ring resumes; every write lands inside the 256 slots.
TEST_F(NavDetector, LoweredWindowWrapsThroughEightBitIndex) {
    store(1, 0, 0);  // slot 0
    store(2, 0, 0);  // slot 1; index now 2
    detector_Window_size = 2;
    store(100, 0, 0);  // slot 2, out = slot 1
    EXPECT_EQ(accelerations_out[0], 2.0f);
    for (int k = 1; k < 254; k++) {  // slots 3 .. 255
        store((float)(100 + k), 0, 0);
        ASSERT_EQ(accelerations_out[0], (float)(100 + k - 1)) << k;
    }
    // The detector still works on slots 0 and 1 only: (1, 0, 0) and (2, 0, 0), mean along +x.
    ZUPT_detector();
    const double expected =
        ((1.0 - g) * (1.0 - g) + (2.0 - g) * (2.0 - g)) / (0.035 * 0.035) / 2.0;
    EXPECT_NEAR(Test_statistics, expected, 1e-4 * expected);
    store(500, 0, 0);  // wrapped to slot 0; out = slot 1 (the old sample 2)
    EXPECT_EQ(accelerations_out[0], 2.0f);
    store(501, 0, 0);  // slot 1; out = slot 0
    EXPECT_EQ(accelerations_out[0], 500.0f);
    store(502, 0, 0);  // back to slot 0; out = slot 1
    EXPECT_EQ(accelerations_out[0], 501.0f);
}

}  // namespace
