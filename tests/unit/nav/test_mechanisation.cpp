// Strapdown mechanisation: attitude increment, rotation matrix, velocity then position.
#include <cmath>
#include <cstring>

#include "nav_test_support.h"

using navtest::NavTest;
using navtest::setVec3;

namespace {

class NavMechanisation : public NavTest {
protected:
    void level(float q3 = 1.0f) {
        quaternions[0] = quaternions[1] = quaternions[2] = 0.0f;
        quaternions[3] = q3;
    }
};

TEST_F(NavMechanisation, ZeroRatesLeaveQuaternionBitForBit) {
    const quat_vec drifted = {0.1f, -0.2f, 0.3f, 1.7f};  // not unit length
    std::memcpy(quaternions, drifted, sizeof drifted);
    setVec3(accelerations_out, 1.0f, 0.0f, -g);
    strapdown_mechanisation_equations();
    EXPECT_EQ(std::memcmp(quaternions, drifted, sizeof drifted), 0);
    // Rb2t is still rebuilt, as a proper rotation of the normalised quaternion.
    for (int i = 0; i < 3; i++) {
        const float row = Rb2t[3 * i] * Rb2t[3 * i] + Rb2t[3 * i + 1] * Rb2t[3 * i + 1] +
                          Rb2t[3 * i + 2] * Rb2t[3 * i + 2];
        EXPECT_NEAR(row, 1.0f, 1e-6f);
    }
    // And the motion still integrates.
    EXPECT_NE(velocity[0], 0.0f);
}

TEST_F(NavMechanisation, RateAboutZTurnsByHalfAngle) {
    struct Case {
        float omega;
        float step;
    };
    const Case cases[] = {{1.0f, 0.005f}, {-3.0f, 0.005f}, {10.0f, 0.00125f}, {0.5f, 0.1f}};
    for (const Case &c : cases) {
        level();
        dt = c.step;
        setVec3(angular_rates_out, 0.0f, 0.0f, c.omega);
        strapdown_mechanisation_equations();
        const double half = (double)c.omega * c.step / 2.0;
        EXPECT_NEAR(quaternions[0], 0.0f, 1e-7f);
        EXPECT_NEAR(quaternions[1], 0.0f, 1e-7f);
        EXPECT_NEAR(quaternions[2], std::sin(half), 2e-7) << c.omega;
        EXPECT_NEAR(quaternions[3], std::cos(half), 2e-7) << c.omega;
    }
}

// The increment multiplies on the right (body frame): after a pitch of 90 degrees, a body roll
// rate turns about the navigation z axis.
TEST_F(NavMechanisation, IncrementIsInBodyFrame) {
    const float s = std::sqrt(0.5f);
    quaternions[0] = 0.0f;
    quaternions[1] = s;  // +90 deg about y
    quaternions[2] = 0.0f;
    quaternions[3] = s;
    dt = 0.01f;
    setVec3(angular_rates_out, 1.0f, 0.0f, 0.0f);
    strapdown_mechanisation_equations();
    // q (x) dq with dq = (sin(h), 0, 0, cos(h)): expected from the Hamilton product.
    const double h = 0.005;
    const double e0 = s * std::sin(h), e1 = s * std::cos(h), e2 = -s * std::sin(h),
                 e3 = s * std::cos(h);
    EXPECT_NEAR(quaternions[0], e0, 1e-7);
    EXPECT_NEAR(quaternions[1], e1, 1e-7);
    EXPECT_NEAR(quaternions[2], e2, 1e-7);
    EXPECT_NEAR(quaternions[3], e3, 1e-7);
}

TEST_F(NavMechanisation, LevelAtRestStaysPut) {
    level();
    setVec3(accelerations_out, 0.0f, 0.0f, -g);
    setVec3(position, 1.0f, 2.0f, 3.0f);
    for (int k = 0; k < 1000; k++) {
        strapdown_mechanisation_equations();
    }
    EXPECT_EQ(velocity[0], 0.0f);
    EXPECT_EQ(velocity[1], 0.0f);
    EXPECT_EQ(velocity[2], 0.0f);
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(position[2], 3.0f);
    EXPECT_EQ(Rb2t[0], 1.0f);
    EXPECT_EQ(Rb2t[4], 1.0f);
    EXPECT_EQ(Rb2t[8], 1.0f);
}

// Velocity first, then position from the new velocity (not the mean of old and new).
TEST_F(NavMechanisation, VelocityThenPosition) {
    level();
    dt = 0.01f;
    setVec3(accelerations_out, 2.0f, -1.0f, -g + 0.5f);  // navigation acceleration (2, -1, 0.5)
    strapdown_mechanisation_equations();
    EXPECT_FLOAT_EQ(velocity[0], 0.02f);
    EXPECT_FLOAT_EQ(velocity[1], -0.01f);
    EXPECT_NEAR(velocity[2], 0.005f, 1e-8f);
    EXPECT_FLOAT_EQ(position[0], 2e-4f);
    EXPECT_FLOAT_EQ(position[1], -1e-4f);
    EXPECT_NEAR(position[2], 5e-5f, 1e-10f);
    strapdown_mechanisation_equations();
    EXPECT_FLOAT_EQ(velocity[0], 0.04f);
    EXPECT_FLOAT_EQ(position[0], 6e-4f);  // 2e-4 + 0.01 * 0.04
}

// The specific force is resolved through the attitude: yawed by 90 degrees, a body x force is a
// navigation y acceleration.
TEST_F(NavMechanisation, SpecificForceRotatedIntoNavigationFrame) {
    const float s = std::sqrt(0.5f);
    quaternions[2] = s;
    quaternions[3] = s;
    dt = 0.1f;
    setVec3(accelerations_out, 1.0f, 0.0f, -g);
    strapdown_mechanisation_equations();
    EXPECT_NEAR(velocity[0], 0.0f, 1e-7f);
    EXPECT_NEAR(velocity[1], 0.1f, 1e-7f);
    EXPECT_NEAR(velocity[2], 0.0f, 1e-6f);
}

// One step from a tilted and turned attitude, the rate along each body axis in turn and along all
// three, against the Hamilton product q (x) (sin(|a|/2) a/|a|, cos(|a|/2)) with a = dt w in double:
// every product of a quaternion component with an increment component is non-zero in some case.
TEST_F(NavMechanisation, AttitudeIncrementOnEveryBodyAxis) {
    const double rates[][3] = {{2.0, 0, 0}, {0, -3.0, 0}, {0, 0, 1.5}, {1.2, -0.7, 2.5}};
    for (const navtest::Attitude &att : navtest::kAttitudes) {
        const navtest::RefQuat q = navtest::fromEuler(att.roll, att.pitch, att.yaw);
        for (const auto &w : rates) {
            SCOPED_TRACE(::testing::Message() << att.name << ", rate (" << w[0] << ", " << w[1]
                                              << ", " << w[2] << ")");
            navtest::toQuatVec(q, quaternions);
            dt = 0.01f;
            setVec3(angular_rates_out, (float)w[0], (float)w[1], (float)w[2]);
            // The increment from the single-precision inputs the filter sees.
            const double a[3] = {(double)(dt * angular_rates_out[0]),
                                 (double)(dt * angular_rates_out[1]),
                                 (double)(dt * angular_rates_out[2])};
            const double angle = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            const navtest::RefQuat dq =
                navtest::axisAngle(a[0] / angle, a[1] / angle, a[2] / angle, angle);
            const navtest::RefQuat q_in = {quaternions[0], quaternions[1], quaternions[2],
                                           quaternions[3]};
            const navtest::RefQuat e = navtest::hamilton(q_in, dq);

            strapdown_mechanisation_equations();
            EXPECT_NEAR(quaternions[0], e.x, 2e-7);
            EXPECT_NEAR(quaternions[1], e.y, 2e-7);
            EXPECT_NEAR(quaternions[2], e.z, 2e-7);
            EXPECT_NEAR(quaternions[3], e.w, 2e-7);
        }
    }
}

// The specific force along each body axis in turn, from the same attitudes (no rotation during the
// step): the velocity gained is dt (q f q* + g z), each body axis landing on its own column of the
// rotation.
TEST_F(NavMechanisation, SpecificForceOnEveryBodyAxis) {
    for (const navtest::Attitude &att : navtest::kAttitudes) {
        const navtest::RefQuat q = navtest::fromEuler(att.roll, att.pitch, att.yaw);
        for (int axis = 0; axis < 3; axis++) {
            SCOPED_TRACE(::testing::Message() << att.name << ", body axis " << axis);
            navtest::toQuatVec(q, quaternions);
            setVec3(velocity, 0.0f, 0.0f, 0.0f);
            setVec3(angular_rates_out, 0.0f, 0.0f, 0.0f);
            dt = 0.01f;
            double f[3] = {0, 0, 0};
            f[axis] = 4.0;
            setVec3(accelerations_out, (float)f[0], (float)f[1], (float)f[2]);
            double fn[3];
            navtest::rotate(q, f, fn);

            strapdown_mechanisation_equations();
            EXPECT_NEAR(velocity[0], 0.01 * fn[0], 1e-7);
            EXPECT_NEAR(velocity[1], 0.01 * fn[1], 1e-7);
            EXPECT_NEAR(velocity[2], 0.01 * (fn[2] + g), 1e-7);
        }
    }
}

TEST_F(NavMechanisation, RenormalisesDriftedQuaternion) {
    const quat_vec drifted = {0.0f, 0.0f, 0.0f, 1.3f};
    std::memcpy(quaternions, drifted, sizeof drifted);
    setVec3(angular_rates_out, 0.01f, 0.02f, -0.03f);
    strapdown_mechanisation_equations();
    const double n = (double)quaternions[0] * quaternions[0] + (double)quaternions[1] * quaternions[1] +
                     (double)quaternions[2] * quaternions[2] + (double)quaternions[3] * quaternions[3];
    EXPECT_NEAR(n, 1.0, 2e-7);
}

// Rates whose squared increment underflows to zero leave the quaternion as the zero-rate case
// does, instead of dividing by a zero angle.
TEST_F(NavMechanisation, UnderflowingIncrementLeavesAttitude) {
    level();
    setVec3(angular_rates_out, 1e-30f, 0.0f, -1e-30f);
    strapdown_mechanisation_equations();
    EXPECT_EQ(quaternions[0], 0.0f);
    EXPECT_EQ(quaternions[2], 0.0f);
    EXPECT_EQ(quaternions[3], 1.0f);
    for (float x : Rb2t) {
        EXPECT_FALSE(std::isnan(x));
    }
}

}  // namespace
