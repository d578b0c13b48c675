/*
 * Models a motion that does not change with time: the constructor works out attitude and specific
 * force once, and at() returns them for any t.
 */
#include <cstdio>

#include "gravity.h"
#include "motion_source.h"

namespace motion {

StillSource::StillSource(double rollRad, double pitchRad, double yawRad, double gravity) {
    // Zero or a negative gravity selects the site value.
    double g = gravity > 0.0 ? gravity : siteGravity();
    e_ = {rollRad, pitchRad, yawRad};
    q_ = quatFromEuler(rollRad, pitchRad, yawRad);
    // z points down, so the support force at rest is -g on z, here turned into body axes.
    f_ = rotateInverse(q_, Vec3{0.0, 0.0, -g});
}

MotionSample StillSource::at(double t) const {
    MotionSample s;
    s.t = t;
    s.specificForce = f_;
    s.truth.hasPosition = s.truth.hasVelocity = s.truth.hasAttitude = s.truth.hasStance = true;
    s.truth.attitude = q_;
    s.truth.stance = true;
    return s;
}

std::string StillSource::describe() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "still roll=%.1f pitch=%.1f yaw=%.1f deg", e_.roll / kDegToRad,
                  e_.pitch / kDegToRad, e_.yaw / kDegToRad);
    return buf;
}

} // namespace motion
