// Initial alignment and filter initialisation.
#include <cmath>

#include "nav_test_support.h"

using navtest::NavTest;
using navtest::setVec3;
using navtest::sym9;

namespace {

class NavAlignment : public NavTest {
protected:
    // Runs alignment calls with the given mean sample until one returns 1; returns the count.
    int alignOn(float ax, float ay, float az) {
        // The sample is set once and read by each call below, so the mean the alignment forms is
        // this vector itself.
        setVec3(accelerations_in, ax, ay, az);
        for (int calls = 1; calls <= 300; calls++) {
            if (initialize_navigation_algorithm() == 1) {
                return calls;
            }
        }
        // No count can equal -1, so a caller that compares the result fails if alignment never
        // completes within 300 calls.
        return -1;
    }
    // Roll and pitch back from the attitude matrix of the quaternion.
    void rollPitch(double &roll, double &pitch) {
        mat3 r;
        quat2rotation(r, quaternions);
        // With R = Rz(yaw) Ry(pitch) Rx(roll), r[6] is -sin(pitch), while r[7] and r[8] are
        // cos(pitch) times sin(roll) and cos(roll). The common factor cancels in atan2 while pitch
        // stays inside a quarter turn.
        pitch = -std::asin((double)r[6]);
        roll = std::atan2((double)r[7], (double)r[8]);
    }
};

TEST_F(NavAlignment, SixteenthCallCompletes) {
    setVec3(accelerations_in, 0, 0, -9.8f);
    for (int k = 1; k <= 15; k++) {
        EXPECT_EQ(initialize_navigation_algorithm(), 0) << k;
        EXPECT_TRUE(initialize_flag);
    }
    EXPECT_EQ(initialize_navigation_algorithm(), 1);
    EXPECT_FALSE(initialize_flag);
    EXPECT_EQ(initialize_navigation_algorithm(), 0);  // a further call starts a new sum
}

TEST_F(NavAlignment, ZeroSamplesCountAsOne) {
    nr_of_inital_alignment_samples = 0;
    // The sample is g times (0, -sin 30°, -cos 30°), so roll is atan2(0.5, 0.8660254) = 0.5235988
    // rad.
    EXPECT_EQ(alignOn(0, -9.8f * 0.5f, -9.8f * 0.8660254f), 1);
    double roll, pitch;
    rollPitch(roll, pitch);
    EXPECT_NEAR(roll, 0.5235988, 1e-6);
}

struct AttitudeCase {
    const char *name;
    // Built as (sin p, -sin r cos p, -cos r cos p) for roll r and pitch p. For r = -45°, p = 10°
    // this gives (0.1736, 0.6964, -0.6964).
    vec3 mean_over_g;  // mean specific force in units of g
    double roll;
    double pitch;
};

TEST_F(NavAlignment, RollAndPitchFromMeanSpecificForce) {
    const AttitudeCase cases[] = {
        {"level", {0, 0, -1}, 0.0, 0.0},
        {"pitch 30", {0.5f, 0, -0.8660254f}, 0.0, 0.5235988},
        {"roll 20", {0, -0.34202014f, -0.93969262f}, 0.3490659, 0.0},
        {"roll 90", {0, -1, 0}, 1.5707963, 0.0},
        {"roll -45 pitch 10",
         {0.17364818f, 0.69636424f, -0.69636424f}, -0.7853982, 0.1745329},
    };
    for (const AttitudeCase &c : cases) {
        ins_reset_for_test();
        const float gm = 9.7801f;
        alignOn(c.mean_over_g[0] * gm, c.mean_over_g[1] * gm, c.mean_over_g[2] * gm);
        double roll, pitch;
        rollPitch(roll, pitch);
        EXPECT_NEAR(roll, c.roll, 2e-6) << c.name;
        EXPECT_NEAR(pitch, c.pitch, 2e-6) << c.name;
        // q and -q give the same matrix, so the angle checks cannot tell them apart; this one pins
        // the sign.
        EXPECT_GT(quaternions[3], 0.0f) << c.name;
    }
}

TEST_F(NavAlignment, LevelGivesIdentityQuaternion) {
    alignOn(0, 0, -g);
    EXPECT_EQ(quaternions[0], 0.0f);
    EXPECT_EQ(quaternions[1], 0.0f);
    EXPECT_EQ(quaternions[2], 0.0f);
    EXPECT_EQ(quaternions[3], 1.0f);
}

TEST_F(NavAlignment, HeadingFromSetting) {
    initial_heading = 1.0f;
    alignOn(0, 0, -9.8f);
    EXPECT_NEAR(quaternions[2], std::sin(0.5), 1e-7);
    EXPECT_NEAR(quaternions[3], std::cos(0.5), 1e-7);
}

// The mean is a mean: samples that differ average out.
TEST_F(NavAlignment, AveragesTheSamples) {
    for (int k = 0; k < 16; k++) {
        // Eight samples of +0.5 and eight of -0.5 cancel. Using only the last one would give a
        // pitch of about -0.051 rad and a quaternion y part near -0.025.
        const float wobble = (k % 2 == 0) ? 0.5f : -0.5f;
        setVec3(accelerations_in, wobble, 0, -9.8f);
        initialize_navigation_algorithm();
    }
    EXPECT_FALSE(initialize_flag);
    EXPECT_NEAR(quaternions[1], 0.0f, 1e-7f);
}

TEST_F(NavAlignment, StateAndCovarianceAtCompletion) {
    setVec3(initial_pos, 1, 2, 3);
    // Starts from a non-zero velocity so that the zeros checked below must have been written by
    // the alignment.
    setVec3(velocity, 5, 5, 5);
    alignOn(0, 0, -9.8f);
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(position[1], 2.0f);
    EXPECT_EQ(position[2], 3.0f);
    EXPECT_EQ(velocity[0], 0.0f);
    EXPECT_EQ(velocity[2], 0.0f);
    // The start-up value is 9.78294, so this passes only if gravity was recomputed during
    // alignment.
    EXPECT_NEAR(g, 9.7801f, 5e-5f);
    // Packed positions of the diagonal: row i starts at 9i - i(i-1)/2, so row 3 starts at 27 - 3 =
    // 24.
    const int diag[9] = {0, 9, 17, 24, 30, 35, 39, 42, 44};
    const double expected[9] = {1e-10, 1e-10, 1e-10, 1e-4, 1e-4, 1e-4, 3.0276e-6, 3.0276e-6,
                                3.0276e-6};
    for (int k = 0; k < 9; k++) {
        EXPECT_NEAR(cov_vector[diag[k]], expected[k], 1e-4 * expected[k]) << k;
    }
    for (int i = 0; i < 9; i++) {
        for (int j = i + 1; j < 9; j++) {
            EXPECT_EQ(cov_vector[sym9(i, j)], 0.0f);
        }
    }
}

TEST_F(NavAlignment, RealignmentRewritesOnlyTheDiagonal) {
    alignOn(0, 0, -9.8f);
    cov_vector[sym9(0, 3)] = 0.25f;
    cov_vector[sym9(4, 4)] = 7.0f;
    // Completion cleared the flag; it is raised again to request a second alignment. Cross terms
    // from before survive that alignment, so whoever needs a clean covariance must clear them
    // separately.
    initialize_flag = true;
    alignOn(0, 0, -9.8f);
    EXPECT_EQ(cov_vector[sym9(0, 3)], 0.25f);
    EXPECT_NEAR(cov_vector[sym9(4, 4)], 1e-4f, 1e-9f);
}

}  // namespace
