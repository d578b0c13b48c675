// A bench for the sensor module model: the firmware's side of the line, with time in hand.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "motion/motion_source.h"
#include "sensor/sensor_model.h"

namespace sensortest {

using namespace sensor;

constexpr double kBaud = 921600.0;
constexpr uint64_t kMs = 1000000000ull; // ps
constexpr uint64_t kUs = 1000000ull;
const double kBytePs = 10.0 / kBaud * 1e12;

// Fixed, axis-distinct readings and attitude, the same at every time: a request shows exactly
// where each value went.
class FixedSource : public motion::MotionSource {
public:
    motion::Vec3 f{1.5, -2.25, -9.5};
    motion::Vec3 w{0.125, -0.25, 0.5};
    motion::Quat q = motion::quatFromEuler(0.1, -0.2, 0.3);
    motion::MotionSample at(double t) const override {
        motion::MotionSample s;
        s.t = t;
        s.specificForce = f;
        s.angularRate = w;
        s.truth.hasAttitude = true;
        s.truth.attitude = q;
        return s;
    }
    double durationS() const override { return 0.0; }
    std::string describe() const override { return "fixed"; }
};

struct Rx {
    uint64_t ps;
    uint8_t byte;
    double baud;
};

using Bytes = std::vector<uint8_t>;

inline Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

inline void be32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

inline float floatAt(const Bytes &b, size_t off) {
    uint32_t v = (uint32_t(b[off]) << 24) | (uint32_t(b[off + 1]) << 16) |
                 (uint32_t(b[off + 2]) << 8) | b[off + 3];
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

inline uint32_t u32At(const Bytes &b, size_t off) {
    return (uint32_t(b[off]) << 24) | (uint32_t(b[off + 1]) << 16) | (uint32_t(b[off + 2]) << 8) |
           b[off + 3];
}

// The firmware's side: sends command bytes at 921600 baud and records what the module sends.
class Bench {
public:
    explicit Bench(std::shared_ptr<const motion::MotionSource> src = std::make_shared<FixedSource>(),
                   motion::ImuErrorModel errors = motion::ImuErrorModel(),
                   SensorParams params = SensorParams())
        : model(std::move(src), std::move(errors), params) {
        model.setLineOut([this](uint8_t b, double baud) { rx.push_back({now, b, baud}); });
    }

    // Bytes leave the UART back to back; each reaches the module when its stop bit ends.
    void firmwareSends(const Bytes &bytes, double baud = kBaud) {
        double t = double(now);
        for (uint8_t b : bytes) {
            t += 10.0 / baud * 1e12;
            runTo(uint64_t(t));
            model.receive(b, baud, now);
        }
    }
    void firmwareSends(const std::string &s) { firmwareSends(text(s)); }

    void runTo(uint64_t ps) {
        if (ps < now) return; // time only moves on
        while (true) {
            uint64_t e = model.nextEventPs();
            if (e > ps) break;
            now = e;
            model.advanceTo(e);
        }
        now = ps;
        model.advanceTo(ps);
    }
    void runFor(uint64_t ps) { runTo(now + ps); }

    // Everything received since the last call.
    Bytes sensorSent() {
        Bytes b;
        for (const Rx &r : rx) b.push_back(r.byte);
        rx.clear();
        return b;
    }

    SensorModel model;
    std::vector<Rx> rx;
    uint64_t now = 0;
};

// The firmware's own commands, byte for byte.
inline Bytes binary(uint8_t start, uint8_t code, const Bytes &data = {}) {
    Bytes b{start, code};
    unsigned sum = code;
    for (uint8_t d : data) {
        b.push_back(d);
        sum += d;
    }
    b.push_back(uint8_t(sum));
    return b;
}

// Header of the firmware's options (0x5E): ts, echo, checksum, ID, length.
inline Bytes header5E(uint32_t tsUs, uint8_t echo, const Bytes &data) {
    Bytes b;
    be32(b, tsUs);
    unsigned sum = 0;
    for (uint8_t d : data) sum += d;
    b.push_back(echo);
    b.push_back(uint8_t(sum));
    b.push_back(0xFE);
    b.push_back(uint8_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

inline Bytes floatsBE(const std::vector<float> &v) {
    Bytes b;
    for (float f : v) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        be32(b, u);
    }
    return b;
}

// The firmware's decoding of raw readings.
inline float firmwareRate(float raw) {
    const float radPerDeg = 3.14159274f / 180.0f;
    return raw * radPerDeg * 0.07f;
}
inline float firmwareAccel(float raw) { return raw / 1716.004f; }

} // namespace sensortest
