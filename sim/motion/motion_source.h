// What a motion source delivers: the true specific force and angular rate of the sensor body at a
// time, with the ground truth that goes with it.
//
// Frames: the body frame is the sensor's own (z down when the sensor lies level); the navigation
// frame is local level with z down and x north-ish; gravity acts along +z of the navigation frame
// with the firmware's magnitude (gravity.h). Specific force f_b = Rᵀ (a_n − g_n), body rate from the
// attitude's derivative. Earth rotation is not modelled.
//
// Time t is motion time in seconds: 0 at the first stream packet. Before 0 a source gives its
// opening pose; after its end it rests in its last pose.
#pragma once
#include <memory>
#include <string>

#include "geometry.h"

namespace motion {

struct Truth {
    bool hasPosition = false;
    bool hasVelocity = false;
    bool hasAttitude = false;
    bool hasStance = false;
    Vec3 position;   // m, navigation frame
    Vec3 velocity;   // m/s
    Quat attitude;   // body to navigation
    bool stance = false; // the foot stands still (zero velocity)
};

struct MotionSample {
    double t = 0.0;
    Vec3 specificForce; // m/s², body frame
    Vec3 angularRate;   // rad/s, body frame
    Truth truth;
};

class MotionSource {
public:
    virtual ~MotionSource() = default;
    virtual MotionSample at(double t) const = 0;
    // Seconds of motion after which the source rests.
    virtual double durationS() const = 0;
    virtual std::string describe() const = 0;
};

// A sensor at rest at the origin with a fixed attitude (z-y-x Euler angles, rad).
class StillSource : public MotionSource {
public:
    explicit StillSource(double rollRad = 0.0, double pitchRad = 0.0, double yawRad = 0.0,
                         double gravity = -1.0);
    MotionSample at(double t) const override;
    double durationS() const override { return 0.0; }
    std::string describe() const override;

private:
    Quat q_;
    Vec3 f_;
    Euler e_;
};

} // namespace motion
