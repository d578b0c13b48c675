// Shared pieces of the navigation tests: a fixture that starts every case from the start-up state,
// packed-index helpers, reference quaternion arithmetic, test attitudes and the console capture.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zupt/nav_eq.h"
#include "zupt/zupt.h"

namespace navtest {

// Packed symmetric index, either order.
constexpr int sym9(int i, int j) {
    return i <= j ? 9 * i - i * (i - 1) / 2 + (j - i) : 9 * j - j * (j - 1) / 2 + (i - j);
}

inline void setVec3(precision *v, precision x, precision y, precision z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Reference quaternion arithmetic in double, written from the Hamilton product alone (not from
// the filter's formulas), scalar part last as in quat_vec.
struct RefQuat {
    double x, y, z, w;
};

inline RefQuat hamilton(const RefQuat &a, const RefQuat &b) {
    return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y),
            a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
            a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x),
            a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

// Rotation by `angle` rad about the unit axis (ax, ay, az).
inline RefQuat axisAngle(double ax, double ay, double az, double angle) {
    const double s = std::sin(angle / 2);
    return {ax * s, ay * s, az * s, std::cos(angle / 2)};
}

// Body to navigation for yaw about z, then pitch about y, then roll about x (all in rad).
inline RefQuat fromEuler(double roll, double pitch, double yaw) {
    return hamilton(hamilton(axisAngle(0, 0, 1, yaw), axisAngle(0, 1, 0, pitch)),
                    axisAngle(1, 0, 0, roll));
}

// q v q* for a unit q: the body vector v seen in the navigation frame.
inline void rotate(const RefQuat &q, const double v[3], double out[3]) {
    const RefQuat r = hamilton(hamilton(q, {v[0], v[1], v[2], 0}), {-q.x, -q.y, -q.z, q.w});
    out[0] = r.x;
    out[1] = r.y;
    out[2] = r.z;
}

inline void toQuatVec(const RefQuat &q, precision *out) {
    out[0] = (precision)q.x;
    out[1] = (precision)q.y;
    out[2] = (precision)q.z;
    out[3] = (precision)q.w;
}

// Attitudes that leave no term of a rotation or of a quaternion product multiplied by zero in
// every case: a quarter turn of yaw with a tilt (the case a level or single-axis attitude hides)
// and an attitude far from every axis.
struct Attitude {
    const char *name;
    double roll, pitch, yaw;  // rad
};
inline const Attitude kAttitudes[] = {
    {"yaw 90, pitch 20, roll -30", -0.5235987755982988, 0.3490658503988659, 1.5707963267948966},
    {"yaw -135, pitch -50, roll 160", 2.792526803190927, -0.8726646259971648,
     -2.356194490192345},
};

// Console text since the last call: through the host binding of the platform (the UART0 line) when
// it is built, otherwise through the recording UARTprintf of fake_console.cpp.
void consoleStart();
std::string consoleText();

class NavTest : public ::testing::Test {
protected:
    void SetUp() override {
        ins_reset_for_test();
        consoleStart();
    }
    void TearDown() override { ins_reset_for_test(); }
};

}  // namespace navtest
