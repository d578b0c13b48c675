// Zero-velocity measurement update: gain, state correction, covariance correction.
#include <cmath>
#include <cstring>
#include <random>

#include "nav_test_support.h"

using navtest::NavTest;
using navtest::setVec3;
using navtest::sym9;

namespace {

// Runs zupt_update on hand-made states and checks the gain, the corrected position, velocity and
// quaternion, and the covariance it leaves in the shared navigation globals. The fixture starts
// each case from an identity attitude with variance on velocity alone, so a test adds just the
// terms it is about. The early cases have answers that can be worked out by hand, and the last
// compares against a double-precision reference over 300 random covariances. Inputs must be set
// before zupt_update, because it overwrites velocity and cov_vector in place.
class NavZuptUpdate : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        for (int k = 0; k < 9; k++) {
            // Indices 0, 4 and 8 are the diagonal of the row-major 3x3 matrix, so this is the
            // identity and matches the unit quaternion set below.
            Rb2t[k] = (k % 4 == 0) ? 1.0f : 0.0f;
        }
        quaternions[3] = 1.0f;
        // cov_vector packs the upper triangle of the symmetric 9x9 matrix row by row, 9 entries
        // for row 0, 8 for row 1 and so on. Row 3 therefore starts at 9 + 8 + 7 = 24, and 24, 30
        // and 35 are the velocity variances P(3,3), P(4,4) and P(5,5).
        cov_vector[24] = cov_vector[30] = cov_vector[35] = 0.01f;
        zupt = true;
    }
};

TEST_F(NavZuptUpdate, NoDecisionChangesNothing) {
    zupt = false;
    for (int k = 0; k < 27; k++) {
        // Distinct nonzero values make a cleared or recomputed gain visible; the last one is 0.5 +
        // 26 = 26.5.
        kalman_gain[k] = 0.5f + k;
    }
    setVec3(velocity, 0.2f, 0.1f, 0.0f);
    mat9sym before;
    std::memcpy(before, cov_vector, sizeof before);
    zupt_update();
    EXPECT_EQ(velocity[0], 0.2f);
    EXPECT_EQ(std::memcmp(before, cov_vector, sizeof before), 0);
    EXPECT_EQ(kalman_gain[26], 26.5f);
    EXPECT_EQ(quaternions[3], 1.0f);
}

TEST_F(NavZuptUpdate, VelocityOnlyCovarianceHalvesVelocity) {
    setVec3(velocity, 0.2f, 0.0f, 0.0f);
    zupt_update();
    for (int k = 0; k < 27; k++) {
        // The gain is 9x3 in row-major order, so 9, 13 and 17 are K(3,0), K(4,1) and K(5,2). Each
        // is 0.01 / (0.01 + 0.01) = 0.5, which relies on a measurement variance of 0.01, equal to
        // the velocity variance.
        EXPECT_FLOAT_EQ(kalman_gain[k], (k == 9 || k == 13 || k == 17) ? 0.5f : 0.0f) << k;
    }
    EXPECT_FLOAT_EQ(velocity[0], 0.1f);
    EXPECT_EQ(position[0], 0.0f);
    EXPECT_FLOAT_EQ(cov_vector[24], 0.005f);
    EXPECT_FLOAT_EQ(cov_vector[30], 0.005f);
    EXPECT_FLOAT_EQ(cov_vector[35], 0.005f);
}

TEST_F(NavZuptUpdate, PositionCorrectedThroughCorrelation) {
    cov_vector[0] = 0.01f;
    cov_vector[3] = 0.004f;  // P(0,3)
    setVec3(velocity, 0.2f, 0.0f, 0.0f);
    zupt_update();
    // K(0,0) = P(0,3) / 0.02 = 0.004 / 0.02 = 0.2, so position moves by -0.2 * 0.2 = -0.04. P(0,0)
    // drops by 0.2 * 0.004 to 0.0092, and P(0,3) by 0.2 * 0.01 to 0.002.
    EXPECT_FLOAT_EQ(kalman_gain[0], 0.2f);
    EXPECT_FLOAT_EQ(position[0], -0.04f);
    EXPECT_FLOAT_EQ(cov_vector[0], 0.0092f);
    EXPECT_FLOAT_EQ(cov_vector[3], 0.002f);
}

TEST_F(NavZuptUpdate, AttitudeCorrectedThroughCorrelation) {
    cov_vector[39] = 1e-4f;    // P(6,6)
    cov_vector[32] = -9.8e-6f;  // P(4,6)
    setVec3(velocity, 0.0f, 0.05f, 0.0f);
    zupt_update();
    // -9.8e-6 / 0.02 = -4.9e-4. The attitude error is then 4.9e-4 * 0.05 = 2.45e-5, and the
    // quaternion takes minus half of it, -1.225e-5.
    EXPECT_NEAR(kalman_gain[19], -4.9e-4f, 1e-9f);  // K(6,1)
    EXPECT_NEAR(quaternions[0], -1.225e-5f, 1e-9f);
    EXPECT_NEAR(quaternions[1], 0.0f, 1e-9f);
    EXPECT_NEAR(quaternions[2], 0.0f, 1e-9f);
    EXPECT_NEAR(quaternions[3], 1.0f, 1e-7f);
    EXPECT_FLOAT_EQ(velocity[1], 0.025f);
}

// Zero velocity means zero correction, so position must stay exact. q and -q describe the same
// rotation; starting from the negative-scalar form shows that the quaternion is rewritten from the
// matrix even when nothing is corrected.
TEST_F(NavZuptUpdate, ZeroVelocityRebuildsQuaternionWithPositiveScalar) {
    const quat_vec q = {-0.1f, 0.2f, -0.3f, -0.9273618f};  // negative scalar part
    quat2rotation(Rb2t, q);
    std::memcpy(quaternions, q, sizeof q);
    setVec3(position, 1.0f, 2.0f, 3.0f);
    zupt_update();
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(velocity[0], 0.0f);
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(quaternions[k], -q[k], 1e-6f) << k;
    }
}

TEST_F(NavZuptUpdate, SingularInnovationCovarianceSetsFlag) {
    // With P and the measurement noise both zero, the matrix to invert is all zeros and has no
    // inverse.
    std::memset(cov_vector, 0, sizeof cov_vector);
    setVec3(sigma_velocity, 0.0f, 0.0f, 0.0f);
    setVec3(velocity, 0.1f, 0.0f, 0.0f);
    zupt_update();
    EXPECT_EQ(error_signal, 1);
    for (float x : kalman_gain) {
        EXPECT_FALSE(std::isnan(x));
    }
}

// Gain, corrected states and covariance against dense K = P H'(H P H' + R)^-1, x - K v and
// (I - K H) P in double, on random symmetric positive definite covariances.
TEST_F(NavZuptUpdate, MatchesDenseUpdateOnRandomCovariances) {
    // The fixed seed makes a failing trial number reproducible.
    std::mt19937 rng(77);
    std::normal_distribution<double> n01;
    for (int trial = 0; trial < 300; trial++) {
        const double scale[9] = {0.5, 0.5, 0.5, 0.1, 0.1, 0.1, 0.02, 0.02, 0.02};
        double A[9][9];
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < 9; j++) {
                A[i][j] = scale[i] * n01(rng);
            }
        }
        for (int i = 0; i < 9; i++) {
            for (int j = i; j < 9; j++) {
                // A A' alone can come close to singular; the extra 10 % of scale squared on the
                // diagonal keeps the matrix positive definite.
                double s = (i == j) ? 0.1 * scale[i] * scale[i] : 0.0;
                for (int k = 0; k < 9; k++) {
                    s += A[i][k] * A[j][k];
                }
                cov_vector[sym9(i, j)] = (float)s;
            }
        }
        double P[9][9];
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < 9; j++) {
                // Read back from the stored floats, so that the reference starts from the same
                // rounded values as the code under test.
                P[i][j] = cov_vector[sym9(i, j)];
            }
        }
        setVec3(sigma_velocity, (float)(0.05 + 0.1 * std::fabs(n01(rng))), 0.1f, 0.2f);
        setVec3(velocity, (float)(0.3 * n01(rng)), (float)(0.3 * n01(rng)),
                (float)(0.3 * n01(rng)));
        setVec3(position, (float)n01(rng), (float)n01(rng), (float)n01(rng));
        const double v[3] = {velocity[0], velocity[1], velocity[2]};
        const double p0[3] = {position[0], position[1], position[2]};

        // Dense reference.
        double Re[3][3];
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                Re[i][j] = P[3 + i][3 + j] +
                           (i == j ? (double)sigma_velocity[i] * sigma_velocity[i] : 0.0);
            }
        }
        const double det = Re[0][0] * (Re[1][1] * Re[2][2] - Re[1][2] * Re[2][1]) -
                           Re[0][1] * (Re[1][0] * Re[2][2] - Re[1][2] * Re[2][0]) +
                           Re[0][2] * (Re[1][0] * Re[2][1] - Re[1][1] * Re[2][0]);
        double Ri[3][3];
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                // Cyclic indices give each cofactor its sign without a separate factor, and taking
                // rows from j and columns from i supplies the transpose an inverse needs.
                const int r1 = (j + 1) % 3, r2 = (j + 2) % 3, c1 = (i + 1) % 3, c2 = (i + 2) % 3;
                Ri[i][j] = (Re[r1][c1] * Re[r2][c2] - Re[r1][c2] * Re[r2][c1]) / det;
            }
        }
        double K[9][3];
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < 3; j++) {
                K[i][j] = 0;
                for (int k = 0; k < 3; k++) {
                    // H selects the velocity states, so P H' is just columns 3 to 5 of P.
                    K[i][j] += P[i][3 + k] * Ri[k][j];
                }
            }
        }
        double Pn[9][9];
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < 9; j++) {
                Pn[i][j] = P[i][j];
                for (int k = 0; k < 3; k++) {
                    Pn[i][j] -= K[i][k] * P[3 + k][j];
                }
            }
        }
        double dx[9];
        for (int i = 0; i < 9; i++) {
            // The measured velocity is zero, so the innovation is 0 - v, hence the minus sign.
            dx[i] = -(K[i][0] * v[0] + K[i][1] * v[1] + K[i][2] * v[2]);
        }

        zupt_update();

        for (int i = 0; i < 9; i++) {
            // Rows of K differ in unit and size, so the tolerance follows the ratio of that
            // state's standard deviation to the velocity's.
            const double row_scale = std::sqrt(P[i][i] / P[3][3]);
            for (int j = 0; j < 3; j++) {
                ASSERT_NEAR(kalman_gain[3 * i + j], K[i][j], 1e-4 * row_scale + 1e-7)
                    << "trial " << trial << " K(" << i << "," << j << ")";
            }
        }
        for (int i = 0; i < 3; i++) {
            ASSERT_NEAR(position[i], p0[i] + dx[i], 1e-5) << "trial " << trial;
            ASSERT_NEAR(velocity[i], v[i] + dx[3 + i], 1e-5) << "trial " << trial;
        }
        for (int i = 0; i < 9; i++) {
            for (int j = i; j < 9; j++) {
                // An entry of a covariance matrix cannot exceed the product of its two standard
                // deviations, which makes that product a fair scale even for entries near zero.
                const double tol = 2e-4 * std::sqrt(P[i][i] * P[j][j]);
                ASSERT_NEAR(cov_vector[sym9(i, j)], Pn[i][j], tol)
                    << "trial " << trial << " P(" << i << "," << j << ")";
            }
        }
        // Attitude: the quaternion moved by the small rotation (I + [-dx_e x]) applied to the
        // identity attitude, so its vector part is -dx_e / 2.
        for (int k = 0; k < 3; k++) {
            ASSERT_NEAR(quaternions[k], -dx[6 + k] / 2.0, 1e-6 + 0.02 * std::fabs(dx[6 + k]))
                << "trial " << trial;
        }
        // Back to the identity attitude for the next trial.
        std::memset(quaternions, 0, sizeof quaternions);
        quaternions[3] = 1.0f;
    }
}

}  // namespace
