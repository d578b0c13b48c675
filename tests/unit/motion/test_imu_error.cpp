// The IMU error model: repeatable from its seed, with the noise and bias sizes it is given.
#include <gtest/gtest.h>

#include <cmath>

#include "motion/imu_error.h"

using namespace motion;

namespace {

TEST(MotionImuError, IdealGradeLeavesReadingsAlone) {
    ImuErrorParams p;
    ASSERT_TRUE(imuGrade("ideal", p));
    ImuErrorModel m(p, 7);
    Vec3 f{1.5, -2.0, -9.78}, w{0.1, 0.2, -0.3};
    Vec3 f0 = f, w0 = w;
    // apply changes its arguments in place, so even a tiny error would pile up over the 100 calls
    // and break the exact comparison.
    for (int i = 0; i < 100; ++i) m.apply(0.00125, f, w);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f[i], f0[i]);
        EXPECT_EQ(w[i], w0[i]);
    }
}

TEST(MotionImuError, GradesAreKnownByName) {
    ImuErrorParams p;
    for (const char *n : {"ideal", "tactical", "industrial", "consumer"})
        EXPECT_TRUE(imuGrade(n, p)) << n;
    EXPECT_FALSE(imuGrade("navigation", p));
    ImuErrorParams t, i, c;
    imuGrade("tactical", t);
    imuGrade("industrial", i);
    imuGrade("consumer", c);
    EXPECT_LT(t.gyroNoise, i.gyroNoise);
    EXPECT_LT(i.gyroNoise, c.gyroNoise);
    EXPECT_LT(t.accelBias, i.accelBias);
    EXPECT_LT(i.accelBias, c.accelBias);
}

// Feeds zero readings, so the output is the error alone: 2 * n values, force x and rate z in turn.
std::vector<double> run(uint64_t seed, int n) {
    ImuErrorParams p;
    imuGrade("industrial", p);
    ImuErrorModel m(p, seed);
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        Vec3 f, w;
        m.apply(0.00125, f, w);
        out.push_back(f.x);
        out.push_back(w.z);
    }
    return out;
}

// Whole sequences are compared bit for bit, so a change in the order or number of random draws per
// step must still depend on the seed alone.
TEST(MotionImuError, SameSeedSameReadingsOtherSeedOthers) {
    EXPECT_EQ(run(42, 500), run(42, 500));
    EXPECT_NE(run(42, 500), run(43, 500));
}

TEST(MotionImuError, NoiseAndBiasHaveTheirConfiguredSize) {
    ImuErrorParams p;
    p.gyroNoise = 1e-3;     // rad/s/√Hz -> 1e-3 / sqrt(0.00125) = 0.0283 rad/s per sample
    p.accelNoise = 2e-3;
    p.accelBias = 0.0;
    ImuErrorModel m(p, 5);
    const int n = 40000;
    double sw = 0, sw2 = 0, sf = 0, sf2 = 0;
    for (int i = 0; i < n; ++i) {
        Vec3 f, w;
        m.apply(0.00125, f, w);
        sw += w.y;
        sw2 += w.y * w.y;
        sf += f.z;
        sf2 += f.z * f.z;
    }
    // Standard deviation as the root of the mean square less the squared mean.
    double sigmaW = std::sqrt(sw2 / n - (sw / n) * (sw / n));
    double sigmaF = std::sqrt(sf2 / n - (sf / n) * (sf / n));
    // With 40000 samples the estimate scatters by about 0.35 %, so 3 % leaves ample room.
    EXPECT_NEAR(sigmaW, 1e-3 / std::sqrt(0.00125), 0.03 * 1e-3 / std::sqrt(0.00125));
    EXPECT_NEAR(sigmaF, 2e-3 / std::sqrt(0.00125), 0.03 * 2e-3 / std::sqrt(0.00125));
    // The mean scatters by about 0.0283 / sqrt(40000) = 1.4e-4 rad/s.
    EXPECT_NEAR(sw / n, 0.0, 5e-4);

    // A constant bias: every reading offset by the same drawn value.
    ImuErrorParams b;
    // Only the accelerometer bias is set, so the rate must stay exactly zero.
    b.accelBias = 0.05;
    ImuErrorModel mb(b, 9);
    Vec3 f1, w1, f2, w2;
    mb.apply(0.00125, f1, w1);
    mb.apply(0.00125, f2, w2);
    EXPECT_NE(f1.x, 0.0);
    EXPECT_EQ(f1.x, f2.x);
    EXPECT_EQ(f1.x, mb.accelBias().x);
    EXPECT_EQ(w1.x, 0.0);
}

TEST(MotionImuError, BiasWalkGrowsWithTheSquareRootOfTime) {
    ImuErrorParams p;
    p.gyroBiasWalk = 1e-3;
    double sum2 = 0.0;
    const int runs = 400;
    for (int r = 0; r < runs; ++r) {
        // A seed of its own for each run makes the 400 walks differ.
        ImuErrorModel m(p, 1000 + r);
        Vec3 f, w;
        for (int i = 0; i < 800; ++i) { // 1 s
            // Cleared before each step, so that after the loop w holds the bias at 1 s and not the
            // sum of all earlier ones.
            f = w = Vec3{};
            m.apply(0.00125, f, w);
        }
        sum2 += w.x * w.x;
    }
    // Each step adds about 1e-3 * sqrt(0.00125) = 3.54e-5; over 800 steps that grows by sqrt(800)
    // = 28.3 to 1e-3.
    EXPECT_NEAR(std::sqrt(sum2 / runs), 1e-3, 0.15e-3);
}

} // namespace
