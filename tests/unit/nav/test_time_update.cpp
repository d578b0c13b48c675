// Covariance prediction P <- F P F' + Q on the packed triangle.
#include <cmath>
#include <random>

#include "nav_test_support.h"

using navtest::NavTest;
using navtest::setVec3;
using navtest::sym9;

namespace {

// Checks one time_update() call per test against a covariance worked out by hand or by a dense
// model. Each test writes the filter's globals directly (Rb2t, accelerations_out, cov_vector, the
// sigmas, dt), calls time_update() and reads cov_vector back. The 45 elements are the upper
// triangle of the symmetric 9x9 matrix, row by row, with position at states 0-2, velocity at 3-5
// and attitude at 6-8. The diagonal therefore sits at 0, 9, 17, 24, 30, 35, 39, 42, 44. The
// hand-worked tests isolate single terms; the last one covers the whole product.
class NavTimeUpdate : public NavTest {
protected:
    void identityAttitude() {
        for (int k = 0; k < 9; k++) {
            Rb2t[k] = (k % 4 == 0) ? 1.0f : 0.0f;
        }
    }
    // With both sigmas zero Q vanishes, so what remains in the covariance comes from F P F' alone.
    void noNoise() {
        sigma_acceleration = 0.0f;
        sigma_gyroscope = 0.0f;
    }
};

// F P F' is zero for P = 0, whatever the specific force, which leaves Q: noise on the velocity and
// attitude diagonals and none on position. At dt = 0.005 the velocity figure is (0.7 * 0.005)^2 =
// 1.225e-5.
TEST_F(NavTimeUpdate, ZeroCovarianceGivesProcessNoise) {
    identityAttitude();
    setVec3(accelerations_out, 0.3f, -0.2f, -9.8f);
    time_update();
    for (int k = 0; k < 45; k++) {
        if (k == 24 || k == 30 || k == 35) {
            EXPECT_NEAR(cov_vector[k], 1.225e-5f, 1e-11f) << k;
        } else if (k == 39 || k == 42 || k == 44) {
            EXPECT_NEAR(cov_vector[k], 6.854e-10f, 1e-13f) << k;
        } else {
            EXPECT_EQ(cov_vector[k], 0.0f) << k;
        }
    }
}

TEST_F(NavTimeUpdate, ZeroStepLeavesCovariance) {
    identityAttitude();
    setVec3(accelerations_out, 1.0f, 2.0f, -9.0f);
    // Every element gets a different value, so a swapped or misplaced one would show.
    for (int k = 0; k < 45; k++) {
        cov_vector[k] = 0.01f * (float)(k + 1);
    }
    mat9sym before;
    for (int k = 0; k < 45; k++) {
        before[k] = cov_vector[k];
    }
    // A zero step makes F the identity and Q zero, hence the exact comparison below.
    dt = 0.0f;
    time_update();
    for (int k = 0; k < 45; k++) {
        EXPECT_EQ(cov_vector[k], before[k]) << k;
    }
}

TEST_F(NavTimeUpdate, VelocityVarianceFeedsPosition) {
    identityAttitude();
    noNoise();
    cov_vector[24] = 2.0f;  // P(3,3)
    time_update();
    // Position gains dt times velocity: P(0,0) = 0.005^2 * 2 = 5e-5 and P(0,3) = 0.005 * 2 = 0.01.
    EXPECT_FLOAT_EQ(cov_vector[0], 5e-5f);
    EXPECT_FLOAT_EQ(cov_vector[3], 0.01f);
    EXPECT_FLOAT_EQ(cov_vector[24], 2.0f);
    for (int k = 0; k < 45; k++) {
        if (k != 0 && k != 3 && k != 24) {
            EXPECT_EQ(cov_vector[k], 0.0f) << k;
        }
    }
}

// A roll error feeds the y velocity error through the gravity reaction.
TEST_F(NavTimeUpdate, RollErrorFeedsYVelocity) {
    identityAttitude();
    noNoise();
    dt = 0.01f;
    setVec3(accelerations_out, 0.0f, 0.0f, -9.8f);
    cov_vector[39] = 1e-4f;  // P(6,6)
    time_update();
    // The coupling F(4,6) is dt * -9.8 = -0.098, so P(4,4) = 0.098^2 * 1e-4 = 9.604e-7 and P(4,6)
    // = -0.098 * 1e-4 = -9.8e-6.
    EXPECT_NEAR(cov_vector[30], 9.604e-7f, 1e-12f);
    EXPECT_NEAR(cov_vector[32], -9.8e-6f, 1e-11f);
    EXPECT_EQ(cov_vector[39], 1e-4f);
}

TEST_F(NavTimeUpdate, AttitudeBlockGainsOnlyGyroNoise) {
    identityAttitude();
    setVec3(accelerations_out, 1.0f, -2.0f, -9.0f);
    cov_vector[39] = 1e-4f;
    cov_vector[40] = 2e-5f;
    cov_vector[41] = -3e-5f;
    cov_vector[42] = 2e-4f;
    cov_vector[43] = 4e-6f;
    cov_vector[44] = 3e-4f;
    // Computed in float before the call; the exact comparisons below depend on this rounding
    // agreeing with the filter's.
    const float q = (sigma_gyroscope * sigma_gyroscope) * (dt * dt);
    time_update();
    EXPECT_EQ(cov_vector[40], 2e-5f);
    EXPECT_EQ(cov_vector[41], -3e-5f);
    EXPECT_EQ(cov_vector[43], 4e-6f);
    EXPECT_EQ(cov_vector[39], 1e-4f + q);
    EXPECT_EQ(cov_vector[42], 2e-4f + q);
    EXPECT_EQ(cov_vector[44], 3e-4f + q);
}

// All 45 elements against a plain dense F P F' + Q in double, on random symmetric positive
// definite P, random attitude, random specific force and several steps.
TEST_F(NavTimeUpdate, MatchesDenseProductOnRandomCovariances) {
    std::mt19937 rng(2024);
    std::normal_distribution<double> n01;
    const float steps[] = {0.005f, 0.00125f, 0.05f};
    for (int trial = 0; trial < 300; trial++) {
        dt = steps[trial % 3];
        sigma_acceleration = (float)std::fabs(n01(rng));
        sigma_gyroscope = (float)(0.01 * std::fabs(n01(rng)));

        // Attitude from a random unit quaternion, through the filter's own conversion.
        quat_vec q;
        double len = 0;
        double d[4];
        for (double &x : d) {
            x = n01(rng);
            len += x * x;
        }
        for (int k = 0; k < 4; k++) {
            q[k] = (float)(d[k] / std::sqrt(len));
        }
        quat2rotation(Rb2t, q);
        setVec3(accelerations_out, (float)(3 * n01(rng)), (float)(3 * n01(rng)),
                (float)(-9.8 + 3 * n01(rng)));

        // P = A A' + diag, with state scales of position, velocity and attitude.
        const double scale[9] = {1, 1, 1, 0.1, 0.1, 0.1, 0.01, 0.01, 0.01};
        double A[9][9];
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < 9; j++) {
                A[i][j] = scale[i] * n01(rng);
            }
        }
        double P[9][9];
        for (int i = 0; i < 9; i++) {
            for (int j = i; j < 9; j++) {
                // The extra diagonal term keeps P positive definite even if A comes out nearly
                // singular.
                double s = (i == j) ? 0.1 * scale[i] * scale[i] : 0.0;
                for (int k = 0; k < 9; k++) {
                    s += A[i][k] * A[j][k];
                }
                cov_vector[sym9(i, j)] = (float)s;
            }
        }
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < 9; j++) {
                // Read back from the packed floats, before time_update() overwrites them, so the
                // model starts from the same rounded values as the filter.
                P[i][j] = cov_vector[sym9(i, j)];
            }
        }

        // Dense model in double from the same single-precision inputs.
        double s[3];
        for (int i = 0; i < 3; i++) {
            s[i] = (double)Rb2t[3 * i] * accelerations_out[0] +
                   (double)Rb2t[3 * i + 1] * accelerations_out[1] +
                   (double)Rb2t[3 * i + 2] * accelerations_out[2];
        }
        // Cross-product matrix of the navigation-frame specific force: S v = s x v.
        const double S[3][3] = {{0, -s[2], s[1]}, {s[2], 0, -s[0]}, {-s[1], s[0], 0}};
        double F[9][9] = {};
        for (int i = 0; i < 9; i++) {
            F[i][i] = 1;
        }
        for (int i = 0; i < 3; i++) {
            F[i][3 + i] = dt;
            for (int j = 0; j < 3; j++) {
                F[3 + i][6 + j] = dt * S[i][j];
            }
        }
        double FP[9][9] = {};
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < 9; j++) {
                for (int k = 0; k < 9; k++) {
                    FP[i][j] += F[i][k] * P[k][j];
                }
            }
        }
        double R[9][9] = {};
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < 9; j++) {
                for (int k = 0; k < 9; k++) {
                    // F is indexed [j][k], which multiplies by its transpose without forming it.
                    R[i][j] += FP[i][k] * F[j][k];
                }
            }
        }
        const double qa = (double)sigma_acceleration * sigma_acceleration * dt * dt;
        const double qg = (double)sigma_gyroscope * sigma_gyroscope * dt * dt;
        for (int i = 0; i < 3; i++) {
            R[3 + i][3 + i] += qa;
            R[6 + i][6 + i] += qg;
        }

        time_update();

        // Relative to the element's natural scale sqrt(P'ii P'jj).
        for (int i = 0; i < 9; i++) {
            for (int j = i; j < 9; j++) {
                // An absolute bound would be too loose for attitude terms and too tight for
                // position terms; a purely relative one would fail on off-diagonal elements near
                // zero.
                const double tol = 1e-5 * std::sqrt(R[i][i] * R[j][j]);
                ASSERT_NEAR(cov_vector[sym9(i, j)], R[i][j], tol)
                    << "trial " << trial << " element (" << i << "," << j << ")";
            }
        }
    }
}

}  // namespace
