// Small double-precision vector, quaternion and rotation helpers for the motion sources.
//
// Conventions: a rotation R (or quaternion q) takes body-frame vectors to the navigation frame,
// v_n = R v_b. Euler angles are z-y-x: R = Rz(yaw) Ry(pitch) Rx(roll). Quaternions are
// Hamilton, scalar first (w, x, y, z).
#pragma once
#include <cmath>

namespace motion {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
    double &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

inline Vec3 operator+(const Vec3 &a, const Vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3 &a, const Vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3 &a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(double s, const Vec3 &a) { return {s * a.x, s * a.y, s * a.z}; }
inline Vec3 operator*(const Vec3 &a, double s) { return s * a; }
inline Vec3 &operator+=(Vec3 &a, const Vec3 &b) { return a = a + b; }
inline double dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(const Vec3 &a) { return std::sqrt(dot(a, a)); }

struct Quat {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;
};

inline Quat operator*(const Quat &a, const Quat &b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
inline Quat conj(const Quat &q) { return {q.w, -q.x, -q.y, -q.z}; }
inline Quat normalized(const Quat &q) {
    double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}
// v_n = q v_b q*
inline Vec3 rotate(const Quat &q, const Vec3 &v) {
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = 2.0 * cross(u, v);
    return v + q.w * t + cross(u, t);
}
// v_b = q* v_n q
inline Vec3 rotateInverse(const Quat &q, const Vec3 &v) { return rotate(conj(q), v); }

// Rotation by the rotation vector `phi` (axis times angle).
inline Quat quatFromRotationVector(const Vec3 &phi) {
    double a = norm(phi);
    if (a < 1e-12) return normalized(Quat{1.0, 0.5 * phi.x, 0.5 * phi.y, 0.5 * phi.z});
    double s = std::sin(0.5 * a) / a;
    return {std::cos(0.5 * a), s * phi.x, s * phi.y, s * phi.z};
}

inline Quat quatFromEuler(double roll, double pitch, double yaw) {
    double cr = std::cos(0.5 * roll), sr = std::sin(0.5 * roll);
    double cp = std::cos(0.5 * pitch), sp = std::sin(0.5 * pitch);
    double cy = std::cos(0.5 * yaw), sy = std::sin(0.5 * yaw);
    return {cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy,
            cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy};
}

struct Euler {
    double roll = 0.0, pitch = 0.0, yaw = 0.0;
};

inline Euler eulerFromQuat(const Quat &q) {
    Euler e;
    e.roll = std::atan2(2.0 * (q.w * q.x + q.y * q.z), 1.0 - 2.0 * (q.x * q.x + q.y * q.y));
    double s = 2.0 * (q.w * q.y - q.z * q.x);
    e.pitch = std::asin(s > 1.0 ? 1.0 : (s < -1.0 ? -1.0 : s));
    e.yaw = std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
    return e;
}

// Body angular rate of z-y-x Euler angles changing at the given rates.
inline Vec3 bodyRateFromEulerRates(const Euler &e, const Euler &rate) {
    double sr = std::sin(e.roll), cr = std::cos(e.roll);
    double sp = std::sin(e.pitch), cp = std::cos(e.pitch);
    return {rate.roll - rate.yaw * sp, rate.pitch * cr + rate.yaw * sr * cp,
            -rate.pitch * sr + rate.yaw * cr * cp};
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

} // namespace motion
