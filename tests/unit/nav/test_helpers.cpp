// Gravity model and the vector, quaternion and matrix helpers.
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "nav_test_support.h"

using navtest::NavTest;

namespace {

struct GravityCase {
    float latitude_deg;
    float altitude_m;
    double expected;
    double tolerance;  // half a unit in the last digit of the reference value
};

class NavGravity : public NavTest, public ::testing::WithParamInterface<GravityCase> {};

TEST_P(NavGravity, ReferenceValues) {
    const GravityCase &c = GetParam();
    latitude = c.latitude_deg;
    altitude = c.altitude_m;
    gravity();
    EXPECT_NEAR(g, c.expected, c.tolerance);
    // The model is even in latitude.
    const float north = g;
    latitude = -c.latitude_deg;
    gravity();
    EXPECT_EQ(g, north);
}

INSTANTIATE_TEST_SUITE_P(Table, NavGravity,
                         ::testing::Values(GravityCase{0.0f, 0.0f, 9.780327, 5e-7},
                                           GravityCase{13.0f, 0.0f, 9.78294, 5e-6},
                                           GravityCase{13.0f, 920.0f, 9.7801, 5e-5},
                                           GravityCase{45.0f, 0.0f, 9.8062, 5e-5},
                                           GravityCase{90.0f, 0.0f, 9.832186, 5e-7}),
                         [](const ::testing::TestParamInfo<GravityCase> &param_info) {
                             return "lat" + std::to_string((int)param_info.param.latitude_deg) + "_alt" +
                                    std::to_string((int)param_info.param.altitude_m);
                         });

TEST_F(NavTest, StartUpGravityHoldsUntilComputed) {
    EXPECT_EQ(g, 9.78294f);
    for (float q : quaternions) {
        EXPECT_EQ(q, 0.0f);
    }
}

TEST_F(NavTest, Vecnorm2SumsSquaresWithoutRoot) {
    precision v[4] = {1.0f, 2.0f, 2.0f, 7.0f};
    EXPECT_EQ(vecnorm2(v, 0), 0.0f);
    EXPECT_EQ(vecnorm2(v, 3), 9.0f);
    EXPECT_EQ(vecnorm2(v, 4), 58.0f);
}

// ---- quat2rotation ----
struct QuatMatCase {
    quat_vec q;
    mat3 expected;
};

TEST_F(NavTest, Quat2RotationTable) {
    const QuatMatCase cases[] = {
        {{0, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},  // zero quaternion: identity
        {{0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{0, 0, 0, 2}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},  // not unit length: its normalised rotation
        {{1, 0, 0, 0}, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
        {{0, 0, 3, 3}, {0, -1, 0, 1, 0, 0, 0, 0, 1}},  // quarter turn about z, scaled
    };
    for (const QuatMatCase &c : cases) {
        mat3 r;
        quat2rotation(r, c.q);
        for (int k = 0; k < 9; k++) {
            EXPECT_NEAR(r[k], c.expected[k], 1e-6f) << "q = (" << c.q[0] << ", " << c.q[1] << ", "
                                                   << c.q[2] << ", " << c.q[3] << ") element " << k;
        }
    }
}

// ---- rotation2quat ----
struct MatQuatCase {
    const char *name;
    mat3 r;
    quat_vec expected;
};

TEST_F(NavTest, Rotation2QuatEveryBranch) {
    const MatQuatCase cases[] = {
        {"identity (trace branch)", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1}},
        {"half turn x (R00 largest)", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {1, 0, 0, 0}},
        {"half turn y (R11 largest)", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        {"half turn z (last branch)", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 1, 0}},
        {"half turn about (0.8, 0, 0.6)",
         {0.28f, 0, 0.96f, 0, -1, 0, 0.96f, 0, -0.28f},
         {0.8f, 0, 0.6f, 0}},
        {"half turn about (0, 0.6, 0.8)",
         {-1, 0, 0, 0, -0.28f, 0.96f, 0, 0.96f, 0.28f},
         {0, 0.6f, 0.8f, 0}},
        {"quarter turn about z (trace branch)", {0, -1, 0, 1, 0, 0, 0, 0, 1},
         {0, 0, 0.70710678f, 0.70710678f}},
    };
    for (const MatQuatCase &c : cases) {
        quat_vec q;
        rotation2quat(q, c.r);
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(q[k], c.expected[k], 1e-6f) << c.name << " element " << k;
        }
    }
}

TEST_F(NavTest, Rotation2QuatHalfTurnSumsDecideTheBranch) {
    // T for the (0.8, 0, 0.6) half turn, summed in the stated order, is not above 1e-8, so the
    // scalar part is not taken from the trace.
    const float t = ((1.0f + 0.28f) + -1.0f) + -0.28f;
    EXPECT_LE(t, 1e-8f);
}

// For a unit q with |scalar| >= 0.01 the round trip gives +-q with a positive scalar part.
TEST_F(NavTest, RotationQuatRoundTripOnRandomQuaternions) {
    std::mt19937 rng(12345);
    std::normal_distribution<double> n01;
    int checked = 0;
    while (checked < 2000) {
        double d[4] = {n01(rng), n01(rng), n01(rng), n01(rng)};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
        quat_vec q;
        for (int k = 0; k < 4; k++) {
            q[k] = (float)(d[k] / len);
        }
        if (std::fabs(q[3]) < 0.01f) {
            continue;
        }
        mat3 r;
        quat_vec back;
        quat2rotation(r, q);
        rotation2quat(back, r);
        const float sign = q[3] > 0 ? 1.0f : -1.0f;
        EXPECT_GT(back[3], 0.0f);
        for (int k = 0; k < 4; k++) {
            ASSERT_NEAR(back[k], sign * q[k], 2e-5f) << "case " << checked << " element " << k;
        }
        checked++;
    }
}

// ---- euler2rotation ----
struct EulerCase {
    vec3 euler;
    mat3 expected;
};

TEST_F(NavTest, Euler2RotationQuarterTurns) {
    const float h = 1.5707963f;
    const EulerCase cases[] = {
        {{0, 0, h}, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
        {{0, h, 0}, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
        {{h, 0, 0}, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const EulerCase &c : cases) {
        mat3 r;
        euler2rotation(r, c.euler);
        for (int k = 0; k < 9; k++) {
            EXPECT_NEAR(r[k], c.expected[k], 1e-6f) << "element " << k;
        }
    }
}

TEST_F(NavTest, Euler2RotationComposesYawPitchRoll) {
    // Rz(yaw) Ry(pitch) Rx(roll) built from the single-axis matrices.
    const vec3 e = {0.3f, -0.7f, 2.1f};
    mat3 rx, ry, rz, r;
    const vec3 ex = {e[0], 0, 0}, ey = {0, e[1], 0}, ez = {0, 0, e[2]};
    euler2rotation(rx, ex);
    euler2rotation(ry, ey);
    euler2rotation(rz, ez);
    euler2rotation(r, e);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            double sum = 0;
            for (int k = 0; k < 3; k++) {
                double ryrx = 0;
                for (int m = 0; m < 3; m++) {
                    ryrx += (double)ry[3 * k + m] * rx[3 * m + j];
                }
                sum += (double)rz[3 * i + k] * ryrx;
            }
            EXPECT_NEAR(r[3 * i + j], sum, 1e-6) << i << "," << j;
        }
    }
}

// The three conversions against the Hamilton product on tilted, turned attitudes: column k of the
// rotation from Euler angles and of the rotation from the quaternion is the image of body axis k,
// and the quaternion taken back from the Euler rotation is the attitude (up to sign).
TEST_F(NavTest, RotationHelpersMapEveryBodyAxisAsTheQuaternionDoes) {
    for (const navtest::Attitude &att : navtest::kAttitudes) {
        SCOPED_TRACE(att.name);
        const navtest::RefQuat ref = navtest::fromEuler(att.roll, att.pitch, att.yaw);
        const vec3 euler = {(float)att.roll, (float)att.pitch, (float)att.yaw};
        quat_vec q;
        navtest::toQuatVec(ref, q);
        mat3 from_euler, from_quat;
        euler2rotation(from_euler, euler);
        quat2rotation(from_quat, q);
        for (int k = 0; k < 3; k++) {
            double axis[3] = {0, 0, 0};
            axis[k] = 1;
            double image[3];
            navtest::rotate(ref, axis, image);
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(from_euler[3 * i + k], image[i], 2e-7) << "Euler, " << i << "," << k;
                EXPECT_NEAR(from_quat[3 * i + k], image[i], 2e-7) << "quat, " << i << "," << k;
            }
        }
        quat_vec back;
        rotation2quat(back, from_euler);
        const double sign = back[3] * ref.w < 0 ? -1.0 : 1.0;
        EXPECT_NEAR(back[0], sign * ref.x, 5e-7);
        EXPECT_NEAR(back[1], sign * ref.y, 5e-7);
        EXPECT_NEAR(back[2], sign * ref.z, 5e-7);
        EXPECT_NEAR(back[3], sign * ref.w, 5e-7);
    }
}

// ---- innovation_cov and invmat3sys ----
TEST_F(NavTest, InnovationCovIsVelocityBlockPlusMeasurementNoise) {
    mat9sym p;
    for (int k = 0; k < 45; k++) {
        p[k] = 0.001f * (float)(k + 1);
    }
    navtest::setVec3(sigma_velocity, 0.1f, 0.2f, 0.3f);
    mat3sym re;
    innovation_cov(re, p);
    EXPECT_FLOAT_EQ(re[0], p[24] + 0.01f);
    EXPECT_EQ(re[1], p[25]);
    EXPECT_EQ(re[2], p[26]);
    EXPECT_FLOAT_EQ(re[3], p[30] + 0.04f);
    EXPECT_EQ(re[4], p[31]);
    EXPECT_FLOAT_EQ(re[5], p[35] + 0.09f);

    mat9sym zero = {};
    innovation_cov(re, zero);
    EXPECT_FLOAT_EQ(re[0], 0.01f);
    EXPECT_FLOAT_EQ(re[3], 0.04f);
    EXPECT_FLOAT_EQ(re[5], 0.09f);
}

struct InvCase {
    const char *name;
    mat3sym a;
    bool flagged;
};

TEST_F(NavTest, Invmat3sysThresholdAndInverse) {
    const InvCase cases[] = {
        {"diag(2,4,5)", {2, 0, 0, 4, 0, 5}, false},
        {"det 0.9e-7", {0.9e-7f, 0, 0, 1, 0, 1}, true},
        {"det 1.1e-7", {1.1e-7f, 0, 0, 1, 0, 1}, false},
        {"det -0.9e-7", {-0.9e-7f, 0, 0, 1, 0, 1}, true},
        {"full symmetric", {4, 1, 0.5f, 3, 0.25f, 2}, false},
    };
    for (const InvCase &c : cases) {
        error_signal = 0;
        mat3sym inv;
        mat3sym a;
        std::memcpy(a, c.a, sizeof a);
        invmat3sys(inv, a);
        EXPECT_EQ(error_signal, c.flagged ? 1 : 0) << c.name;
        // A * inv = I (the inverse is formed even when flagged).
        const float full_a[9] = {a[0], a[1], a[2], a[1], a[3], a[4], a[2], a[4], a[5]};
        const float full_i[9] = {inv[0], inv[1], inv[2], inv[1], inv[3], inv[4],
                                 inv[2], inv[4], inv[5]};
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                double sum = 0;
                for (int k = 0; k < 3; k++) {
                    sum += (double)full_a[3 * i + k] * full_i[3 * k + j];
                }
                EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-6) << c.name << " " << i << "," << j;
            }
        }
    }
}

TEST_F(NavTest, Invmat3sysExactValues) {
    mat3sym a = {2, 0, 0, 4, 0, 5};
    mat3sym inv;
    invmat3sys(inv, a);
    EXPECT_EQ(inv[0], 0.5f);
    EXPECT_EQ(inv[3], 0.25f);
    EXPECT_EQ(inv[5], 0.2f);
    EXPECT_EQ(inv[1], 0.0f);

    mat3sym b = {0.9e-7f, 0, 0, 1, 0, 1};
    invmat3sys(inv, b);
    EXPECT_EQ(inv[0], 1.0f / 0.9e-7f);  // 1/det in element 0 although flagged
}

TEST_F(NavTest, Invmat3sysExactlySingularGivesZerosAndFlag) {
    mat3sym a = {1, 2, 3, 4, 6, 9};  // rows (1,2,3), (2,4,6), (3,6,9): rank one
    mat3sym inv;
    for (float &x : inv) {
        x = 7.0f;
    }
    invmat3sys(inv, a);
    EXPECT_EQ(error_signal, 1);
    for (float x : inv) {
        EXPECT_EQ(x, 0.0f);
    }
}

// The filter takes single-precision roots with sqrtf where the double root would be rounded
// straight back to single; this shows the two agree bit for bit (NaN for NaN) over all normal and
// subnormal positive floats sampled densely, plus the special values.
TEST(NavSqrt, SinglePrecisionRootEqualsRoundedDoubleRoot) {
    auto same = [](float x) {
        const float a = sqrtf(x);
        const float b = (float)std::sqrt((double)x);
        if (std::isnan(a) || std::isnan(b)) {
            return std::isnan(a) && std::isnan(b);
        }
        uint32_t ua, ub;
        std::memcpy(&ua, &a, 4);
        std::memcpy(&ub, &b, 4);
        return ua == ub;
    };
    const float specials[] = {0.0f, -0.0f, INFINITY, -1.0f, NAN, 1e-45f, 3.4028235e38f, 2.0f};
    for (float x : specials) {
        EXPECT_TRUE(same(x)) << x;
    }
    // Every 61st bit pattern of the positive floats (about 35 million values, all exponents).
    uint64_t mismatches = 0;
    for (uint64_t bits = 0; bits < 0x7F800000u; bits += 61) {
        float x;
        const uint32_t b32 = (uint32_t)bits;
        std::memcpy(&x, &b32, 4);
        if (!same(x)) {
            mismatches++;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
