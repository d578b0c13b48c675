// INS control entry points.
#include <cmath>
#include <cstring>

#include "nav_test_support.h"

using navtest::consoleText;
using navtest::NavTest;
using navtest::setVec3;

namespace {

class NavControl : public NavTest {
protected:
    void alignLevel() {
        setVec3(accelerations_in, 0, 0, -9.7801f);
        setVec3(angular_rates_in, 0, 0, 0);
        startInitializeINS();
        while (initializeINS() == 0) {
        }
        consoleText();
    }
};

TEST_F(NavControl, SixteenthAlignmentCallPrintsInitDone) {
    setVec3(accelerations_in, 0, 0, -9.8f);
    startInitializeINS();
    for (int k = 1; k <= 15; k++) {
        EXPECT_EQ(initializeINS(), 0) << k;
    }
    EXPECT_EQ(consoleText(), "");
    EXPECT_EQ(initializeINS(), 1);
    EXPECT_EQ(consoleText(), "init Done!!\n");
    EXPECT_FALSE(initialize_flag);
    EXPECT_EQ(zPktCnt, 0);
}

// With no alignment pending: the message and 1, and neither the ring nor the alignment counter
// nor the navigation state moves.
TEST_F(NavControl, InitializeWithoutPendingAlignmentOnlyReports) {
    alignLevel();
    quat_vec q;
    std::memcpy(q, quaternions, sizeof q);
    setVec3(accelerations_in, 123.0f, 0, 0);
    EXPECT_EQ(initializeINS(), 1);
    EXPECT_EQ(consoleText(), "init Done!!\n");
    EXPECT_EQ(std::memcmp(q, quaternions, sizeof q), 0);
    // The next stored sample hands out the last alignment sample, not 123.
    setVec3(accelerations_in, 0, 0, -9.7801f);
    update_imu_data_buffers();
    EXPECT_EQ(accelerations_out[0], 0.0f);
    // A new alignment still needs all sixteen samples.
    startInitializeINS();
    for (int k = 1; k <= 15; k++) {
        EXPECT_EQ(initializeINS(), 0) << k;
    }
    EXPECT_EQ(initializeINS(), 1);
}

TEST_F(NavControl, EveryNavigationStepCountsOnce) {
    alignLevel();
    runZuptUpdate();
    EXPECT_EQ(zPktCnt, 1);
    stop_initial_alignment();
    EXPECT_EQ(zPktCnt, 2);
    startInitializeINS();
    initializeINS();
    EXPECT_EQ(zPktCnt, 2);
}

// A step runs ring, mechanisation, prediction, detector and update: at rest the detector sees
// stillness, the update holds the velocity at zero and the covariance stays bounded.
TEST_F(NavControl, LevelAtRestNavigatesInPlace) {
    alignLevel();
    for (int k = 0; k < 2000; k++) {
        runZuptUpdate();
    }
    EXPECT_TRUE(zupt);
    EXPECT_LT(std::fabs(position[0]) + std::fabs(position[1]) + std::fabs(position[2]), 1e-3f);
    EXPECT_LT(cov_vector[24], 2e-3f);
    EXPECT_EQ(zPktCnt, 2000);
    EXPECT_EQ(error_signal, 0);
}

// A step without stillness (rotating fast) does not correct: the velocity the mechanisation
// integrates is left alone.
TEST_F(NavControl, MovingStepSkipsTheUpdate) {
    alignLevel();
    setVec3(accelerations_in, 1.0f, 0, -9.7801f);
    setVec3(angular_rates_in, 3.0f, 0, 0);
    for (int k = 0; k < 3; k++) {
        runZuptUpdate();
    }
    EXPECT_FALSE(zupt);
    EXPECT_EQ(kalman_gain[9], 0.0f);  // no gain was ever computed
}

TEST_F(NavControl, ResetRealignsOnTheCurrentSample) {
    alignLevel();
    const float gm = 9.7801f;
    setVec3(accelerations_in, 0, -gm * 0.34202014f, -gm * 0.93969262f);  // roll 20 degrees
    reset_zupt_aided_ins(nullptr);
    EXPECT_FALSE(initialize_flag);
    EXPECT_EQ(zPktCnt, 1);
    mat3 r;
    quat2rotation(r, quaternions);
    EXPECT_NEAR(std::atan2(r[7], r[8]), 0.3490659, 1e-4);
    EXPECT_EQ(consoleText(), "");
}

TEST_F(NavControl, OutputSelectionChangesNothing) {
    alignLevel();
    runZuptUpdate();
    mat9sym cov;
    vec3 pos;
    std::memcpy(cov, cov_vector, sizeof cov);
    std::memcpy(pos, position, sizeof pos);
    enableOutput(1);
    position_plus_zupt(4);
    toggle_inertial_output(4);
    output_navigational_states(4);
    EXPECT_EQ(std::memcmp(cov, cov_vector, sizeof cov), 0);
    EXPECT_EQ(std::memcmp(pos, position, sizeof pos), 0);
    EXPECT_EQ(zPktCnt, 1);
    EXPECT_FALSE(initialize_flag);
    EXPECT_EQ(consoleText(), "");
}

// The test reset itself: everything back to the start-up values.
TEST_F(NavControl, ResetForTestRestoresStartUpState) {
    alignLevel();
    runZuptUpdate();
    dt = 0.1f;
    detector_Window_size = 7;
    ins_reset_for_test();
    EXPECT_EQ(zPktCnt, 0);
    EXPECT_TRUE(initialize_flag);
    EXPECT_EQ(g, 9.78294f);
    EXPECT_EQ(dt, 0.005f);
    EXPECT_EQ(detector_Window_size, 3);
    EXPECT_EQ(quaternions[3], 0.0f);
    EXPECT_EQ(cov_vector[0], 0.0f);
    // Ring empty again: the first stored sample hands out an empty slot.
    setVec3(accelerations_in, 4, 0, 0);
    update_imu_data_buffers();
    EXPECT_EQ(accelerations_out[0], 0.0f);
}

}  // namespace
