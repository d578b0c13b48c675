/*
 * Corrupts true IMU readings with reproducible random errors. A grade name selects the parameters,
 * the constructor draws the turn-on biases, and each apply() advances the bias walks and adds
 * fresh noise. All draws come from one generator, so their order, and with it the order of calls,
 * decides the readings a seed gives.
 */
#include "imu_error.h"

#include <cmath>

namespace motion {

namespace {

struct Grade {
    const char *name;
    ImuErrorParams p;
};

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Values per root hour are divided by 60, the root of 3600, and values per hour by 3600: 0.05 °/√h
// becomes about 1.45e-5 rad/s/√Hz.
const Grade kGrades[] = {
    {"ideal", {}},
    {"tactical", {0.05 * kDeg / 60.0, 1.0 * kDeg / 3600.0, 1e-7, 0.02 / 60.0, 0.5e-3 * 9.80665, 1e-5}},
    {"industrial", {8e-4, 1e-3, 2e-5, 2.2e-3, 0.02, 2e-4}},
    {"consumer", {2.5e-3, 1e-2, 1e-4, 5e-3, 0.1, 1e-3}},
};

} // namespace

bool imuGrade(const std::string &name, ImuErrorParams &out) {
    for (const Grade &g : kGrades) {
        if (name == g.name) {
            out = g.p;
            return true;
        }
    }
    return false;
}

std::vector<std::string> imuGradeNames() {
    std::vector<std::string> n;
    for (const Grade &g : kGrades) n.push_back(g.name);
    return n;
}

ImuErrorModel::ImuErrorModel(const ImuErrorParams &params, uint64_t seed)
    : p_(params), rng_(seed) {
    gyroBias_ = gauss3(p_.gyroBias);
    accelBias_ = gauss3(p_.accelBias);
}

bool ImuErrorModel::ideal() const {
    return p_.gyroNoise == 0.0 && p_.gyroBias == 0.0 && p_.gyroBiasWalk == 0.0 &&
           p_.accelNoise == 0.0 && p_.accelBias == 0.0 && p_.accelBiasWalk == 0.0;
}

double ImuErrorModel::gauss() {
    // Each transform yields two values; the second is kept for the next call.
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    // Uniforms in (0, 1] from the top 53 bits.
    double u1 = (double((rng_() >> 11) + 1)) * (1.0 / 9007199254740992.0);
    double u2 = (double(rng_() >> 11)) * (1.0 / 9007199254740992.0);
    // u1 starts above 0, which keeps the logarithm finite.
    double r = std::sqrt(-2.0 * std::log(u1));
    spare_ = r * std::sin(2.0 * 3.14159265358979323846 * u2);
    haveSpare_ = true;
    return r * std::cos(2.0 * 3.14159265358979323846 * u2);
}

Vec3 ImuErrorModel::gauss3(double sigma) {
    // A zero sigma uses up no random numbers, so switching one error off shifts the draws that
    // follow.
    if (sigma == 0.0) return {};
    double a = gauss(), b = gauss(), c = gauss();
    return {sigma * a, sigma * b, sigma * c};
}

void ImuErrorModel::apply(double elapsedS, double sampleS, Vec3 &f, Vec3 &w) {
    if (ideal()) return;
    if (elapsedS > 0.0) {
        // Variance grows with time, so two steps of 5 ms spread the walk as much as one of 10 ms.
        gyroWalk_ += gauss3(p_.gyroBiasWalk * std::sqrt(elapsedS));
        accelWalk_ += gauss3(p_.accelBiasWalk * std::sqrt(elapsedS));
    }
    if (sampleS > 0.0) {
        // A shorter sample interval means more noise per sample: 2.5e-3 rad/s/√Hz at 100 Hz gives
        // 0.025 rad/s.
        w += gauss3(p_.gyroNoise / std::sqrt(sampleS));
        f += gauss3(p_.accelNoise / std::sqrt(sampleS));
    }
    w += gyroBias_ + gyroWalk_;
    f += accelBias_ + accelWalk_;
}

} // namespace motion
