// Accelerometer calibration over several still orientations.
#include <cmath>

#include "nav_test_support.h"

using navtest::NavTest;
using navtest::setVec3;

namespace {

class NavCalibration : public NavTest {
protected:
    // Matches the gravity the estimate recomputes, to within 5e-5; a different value here would
    // show up as an error in the recovered biases.
    const float gm = 9.7801f;
    // Feeds one orientation: nr_of_calibration_samples samples of the axis direction times g plus
    // the bias, with an optional alternating y wobble (variance wobble^2).
    void orientation(float ux, float uy, float uz, const vec3 bias, float wobble = 0.0f) {
        // The count is read from the live setting, so a test that shortens it still feeds exactly
        // one orientation per call. With an even count the wobble cancels from the y mean.
        for (uint32_t k = 0; k < nr_of_calibration_samples; k++) {
            const float w = (k % 2 == 0) ? wobble : -wobble;
            setVec3(accelerations_in, ux * gm + bias[0], uy * gm + bias[1] + w, uz * gm + bias[2]);
            calibrate_accelerometers();
        }
    }
    // Each axis points up and down once. The two readings, gm + b and -gm + b, average to the bias
    // b.
    void sixOrientations(const vec3 bias) {
        orientation(1, 0, 0, bias);
        orientation(-1, 0, 0, bias);
        orientation(0, 1, 0, bias);
        orientation(0, -1, 0, bias);
        orientation(0, 0, 1, bias);
        orientation(0, 0, -1, bias);
    }
};

TEST_F(NavCalibration, SixOrientationsRecoverTheBias) {
    const vec3 bias = {0.1f, -0.05f, 0.2f};
    sixOrientations(bias);
    EXPECT_TRUE(acc_calibration_finished_flag);
    EXPECT_TRUE(new_orientation_flag);
    EXPECT_EQ(error_signal, 0);
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(accelerometer_biases[j], bias[j], 1e-5f) << j;
    }
    EXPECT_NEAR(g, 9.7801f, 5e-5f);  // recomputed at the start of the estimate
}

TEST_F(NavCalibration, OrientationTestRunsOnTheLastSample) {
    const vec3 bias = {0, 0, 0};
    // Stops after 799 samples, one short of the start-up setting of 800, so the single call after
    // the loop is the one that must raise the flag.
    for (uint32_t k = 1; k < 800; k++) {
        setVec3(accelerations_in, 0, 0, -gm);
        calibrate_accelerometers();
    }
    EXPECT_FALSE(new_orientation_flag);
    calibrate_accelerometers();
    EXPECT_TRUE(new_orientation_flag);
    (void)bias;
}

// A restless orientation is rejected with code 2, and the next samples replace its means: the
// calibration still ends with the right bias after five more orientations.
TEST_F(NavCalibration, RestlessOrientationIsCollectedAgain) {
    const vec3 bias = {0.1f, -0.05f, 0.2f};
    orientation(1, 0, 0, bias, std::sqrt(0.003f));
    EXPECT_EQ(error_signal, 2);
    EXPECT_FALSE(new_orientation_flag);
    EXPECT_FALSE(acc_calibration_finished_flag);
    // The code is cleared by hand so that the zero expected after the repeat can only mean that no
    // new error was raised.
    error_signal = 0;
    // The first of these six takes the rejected slot, and the other five complete the set.
    sixOrientations(bias);
    EXPECT_TRUE(acc_calibration_finished_flag);
    EXPECT_EQ(error_signal, 0);
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(accelerometer_biases[j], bias[j], 1e-5f) << j;
    }
}

TEST_F(NavCalibration, AxesNeverVerticalSetCodeThree) {
    const vec3 bias = {0.0f, 0.0f, 0.1f};
    nr_of_calibration_samples = 20;
    // Three up and down pairs make the six orientations, yet x and y never carry gravity. Code 3
    // reports that, while the z bias is still found and no bias becomes NaN.
    for (int k = 0; k < 3; k++) {
        orientation(0, 0, 1, bias);
        orientation(0, 0, -1, bias);
    }
    EXPECT_TRUE(acc_calibration_finished_flag);
    EXPECT_EQ(error_signal, 3);
    for (float b : accelerometer_biases) {
        EXPECT_FALSE(std::isnan(b));
    }
    EXPECT_NEAR(accelerometer_biases[2], 0.1f, 1e-4f);
}

TEST_F(NavCalibration, EndsAtOrientationZeroForTheNextCalibration) {
    const vec3 first = {0.3f, 0.0f, 0.0f};
    const vec3 second = {-0.1f, 0.2f, 0.05f};
    nr_of_calibration_samples = 10;
    sixOrientations(first);
    // Runs without a reset in between. The biases differ on each axis, so means left over from the
    // first calibration, or a start at the wrong orientation, would spoil the result.
    sixOrientations(second);
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(accelerometer_biases[j], second[j], 1e-5f) << j;
    }
}

struct MaxCase {
    vec3 v;
    float max;
    uint8_t index;
};

// The all-negative case catches a search that starts from zero, which would return 0 instead of
// -1. In (0.1, 9.7, 9.7) the tie must give position 1, not 2.
TEST_F(NavCalibration, MaxValueLowestPositionWinsTies) {
    const MaxCase cases[] = {
        {{9.7f, 0.1f, 0.2f}, 9.7f, 0},
        {{0.1f, 9.7f, 9.7f}, 9.7f, 1},
        {{0.1f, 0.2f, 9.7f}, 9.7f, 2},
        {{-1.0f, -2.0f, -3.0f}, -1.0f, 0},
        {{5.0f, 5.0f, 5.0f}, 5.0f, 0},
    };
    for (const MaxCase &c : cases) {
        vec3 v = {c.v[0], c.v[1], c.v[2]};
        precision m = 0;
        // Neither 9 nor the zero in m is a valid answer for these cases, so an output left
        // unwritten fails the checks.
        uint8_t index = 9;
        max_value(&m, &index, v);
        EXPECT_EQ(m, c.max);
        EXPECT_EQ(index, c.index);
    }
}

}  // namespace
