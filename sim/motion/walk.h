// Walking courses for a foot-mounted sensor: the foot stands on a footfall (stance, zero
// velocity), swings to the next one, stands again. Every swing is analytic and C² at its ends
// (the foot leaves and lands with zero velocity and acceleration), so the specific force and body
// rate given for any time are exact, not finite differences.
//
// One swing from footfall k to k+1 over T, u = τ / T in [0, 1], v = u − ½:
//   position  p(u)  = p_k + (p_k+1 − p_k) h(u) − lift b(u) ẑ      h = 10u³ − 15u⁴ + 6u⁵
//   yaw       ψ(u)  = ψ_k + Δψ h(u)                                b = 64 (¼ − v²)³  (1 at mid-swing)
//   pitch     θ(u)  = pitchAmp c(u)   c = 2v (¼ − v²)³ / cmax  (toe down at push-off, toe up before landing)
//   roll      φ(u)  = rollAmp b(u)
// The timeline: opening stand on footfall 0, then swing / stance pairs, the last stance being the
// closing stand; afterwards the foot rests on the last footfall.
#pragma once
#include <string>
#include <vector>

#include "motion_source.h"

namespace motion {

struct GaitParams {
    double stanceS = 0.5;       // foot flat and still between swings
    double swingS = 0.5;
    double strideM = 1.2;       // nominal foot travel per swing
    double liftM = 0.06;        // foot clearance at mid-swing
    double pitchRad = 0.45;     // peak foot pitch
    double rollRad = 0.04;      // peak foot roll
    double openingStandS = 5.0; // at rest before the first step (alignment)
    double closingStandS = 5.0;
};

struct Footfall {
    Vec3 position; // m, navigation frame
    double yaw = 0.0; // rad; heading of the foot while it stands here
};

class WalkSource : public MotionSource {
public:
    WalkSource(std::vector<Footfall> footfalls, const GaitParams &gait, std::string name,
               double gravity = -1.0);
    MotionSample at(double t) const override;
    double durationS() const override { return duration_; }
    std::string describe() const override;

    const std::vector<Footfall> &footfalls() const { return foot_; }
    const GaitParams &gait() const { return gait_; }
    // Sum of the straight distances between consecutive footfalls.
    double pathLengthM() const;
    // True when t lies in a stance phase (opening and closing stands included).
    bool inStance(double t) const;

private:
    std::vector<Footfall> foot_;
    GaitParams gait_;
    std::string name_;
    double g_;
    double duration_;
};

// Courses. `walkS` is the walking time between the opening and the closing stand; each course
// takes as many whole steps as fit (at least one).
//   line   straight ahead along +x
//   loop   a rounded rectangle (16 m × 6 m straights, 2 m corner radius, 56.6 m around), walked
//          clockwise seen from above, in whole laps (enough to walk at least walkS, at least one),
//          ending on the start footfall
//   turns  straights of 6 m joined by a right 90°, a left 90° and a right 180° turn, repeated
//   stairs along +x: 3 level steps, 5 steps up two stair treads each (0.34 m up, 0.58 m on),
//          3 level, 5 down, repeated
std::vector<Footfall> lineCourse(double walkS, const GaitParams &gait);
std::vector<Footfall> loopCourse(double walkS, const GaitParams &gait);
std::vector<Footfall> turnsCourse(double walkS, const GaitParams &gait);
std::vector<Footfall> stairsCourse(double walkS, const GaitParams &gait);

// "line", "loop", "turns" or "stairs"; an empty vector for another name.
std::vector<Footfall> namedCourse(const std::string &name, double walkS, const GaitParams &gait);

} // namespace motion
