// Sensor errors added to the true readings: white noise, a constant turn-on bias and a bias random
// walk, for the gyroscopes and the accelerometers, every axis independent. The random numbers come
// from a seeded 64-bit Mersenne Twister and a hand-written Box–Muller transform, so a seed gives the
// same readings on every machine.
//
// A reading taken dt after the previous one gets
//   bias_walk += N(0, walk² dt)        reading += bias + bias_walk + N(0, noise² / dt)
// (noise densities per √Hz, sampled at 1/dt).
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "geometry.h"

namespace motion {

struct ImuErrorParams {
    double gyroNoise = 0.0;      // rad/s/√Hz
    double gyroBias = 0.0;       // rad/s, 1σ per axis of the turn-on bias
    double gyroBiasWalk = 0.0;   // rad/s/√s
    double accelNoise = 0.0;     // m/s²/√Hz
    double accelBias = 0.0;      // m/s²
    double accelBiasWalk = 0.0;  // m/s²/√s
};

// Named grades:
//   ideal       no error at all
//   tactical    gyro 0.05 °/√h, 1 °/h; accelerometer 0.02 m/s/√h, 0.5 mg
//   industrial  close to the unit of the recorded walks (its rest noise at 200 Hz: about 0.008
//               rad/s and 0.022 m/s² per sample): gyro 8e-4 rad/s/√Hz, bias 1e-3 rad/s;
//               accelerometer 2.2e-3 m/s²/√Hz, bias 0.02 m/s²
//   consumer    phone-class MEMS: gyro 2.5e-3 rad/s/√Hz, bias 0.01 rad/s; accelerometer 5e-3
//               m/s²/√Hz, bias 0.1 m/s²
bool imuGrade(const std::string &name, ImuErrorParams &out);
std::vector<std::string> imuGradeNames();

class ImuErrorModel {
public:
    ImuErrorModel() : ImuErrorModel(ImuErrorParams{}, 0) {}
    ImuErrorModel(const ImuErrorParams &params, uint64_t seed);

    // Adds the errors to one reading (specific force `f`, rate `w`) taken `dtS` after the last.
    void apply(double dtS, Vec3 &f, Vec3 &w) { apply(dtS, dtS, f, w); }
    // The same for a sensor that samples every `sampleS` and is read `elapsedS` after the last
    // reading: the white noise has the bandwidth of the sampling, the bias walks for the elapsed
    // time.
    void apply(double elapsedS, double sampleS, Vec3 &f, Vec3 &w);
    Vec3 gyroBias() const { return gyroBias_ + gyroWalk_; }
    Vec3 accelBias() const { return accelBias_ + accelWalk_; }
    const ImuErrorParams &params() const { return p_; }
    bool ideal() const;

private:
    double gauss();
    Vec3 gauss3(double sigma);

    ImuErrorParams p_;
    std::mt19937_64 rng_;
    bool haveSpare_ = false;
    double spare_ = 0.0;
    Vec3 gyroBias_, accelBias_, gyroWalk_, accelWalk_;
};

} // namespace motion
