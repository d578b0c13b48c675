// INS control entry points.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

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

// navigation_step, which runZuptUpdate calls, expands the five operations in one function: it must
// leave every navigation variable, bit for bit, as the five calls in their order do, through still
// stretches (the update runs) and turning, moving ones (it does not).
TEST_F(NavControl, NavigationStepIsTheFiveOperationsInOrder) {
    struct State {
        float v[3 + 3 + 4 + 9 + 45 + 27 + 3 + 3 + 1];
        bool still;
    };
    auto run = [this](bool expanded) {
        ins_reset_for_test();
        dt = 0.00125f;
        alignLevel();
        std::vector<State> states;
        for (int k = 0; k < 240; k++) {
            const bool moving = (k / 40) % 2 == 1;
            const float t = 0.01f * (float)k;
            setVec3(accelerations_in, moving ? 2.0f * std::sin(t) : 0.01f, moving ? -1.5f : 0.0f,
                    -9.7801f + (moving ? 3.0f * std::cos(t) : -0.02f));
            setVec3(angular_rates_in, moving ? 1.1f : 0.002f, moving ? -0.7f * std::cos(t) : 0.0f,
                    moving ? 2.3f : -0.001f);
            if (expanded) {
                navigation_step();
            } else {
                update_imu_data_buffers();
                strapdown_mechanisation_equations();
                time_update();
                ZUPT_detector();
                zupt_update();
            }
            State st{};
            float *o = st.v;
            for (const auto &[src, n] : std::initializer_list<std::pair<const float *, int>>{
                     {position, 3}, {velocity, 3}, {quaternions, 4}, {Rb2t, 9}, {cov_vector, 45},
                     {kalman_gain, 27}, {accelerations_out, 3}, {angular_rates_out, 3},
                     {&Test_statistics, 1}}) {
                std::memcpy(o, src, sizeof(float) * (size_t)n);
                o += n;
            }
            st.still = zupt;
            states.push_back(st);
        }
        return states;
    };
    const std::vector<State> calls = run(false);
    const std::vector<State> step = run(true);
    ASSERT_EQ(calls.size(), step.size());
    int updates = 0;
    for (size_t k = 0; k < calls.size(); k++) {
        EXPECT_EQ(std::memcmp(calls[k].v, step[k].v, sizeof calls[k].v), 0) << "step " << k;
        EXPECT_EQ(calls[k].still, step[k].still) << "step " << k;
        updates += calls[k].still ? 1 : 0;
    }
    EXPECT_GT(updates, 60);
    EXPECT_LT(updates, 180) << "both branches of the update are taken";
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
