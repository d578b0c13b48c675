/*
 * Builds walking courses as lists of footfalls and turns such a list into foot motion at a given
 * time. The course functions lay footfalls along straight and circular pieces, or step by step for
 * stairs, and namedCourse() picks one by name. WalkSource owns the list; at() finds the stand or
 * swing that holds t and derives position, velocity, attitude, body rate and specific force from
 * one set of profiles. Nothing is remembered between calls, so times can be asked for in any
 * order.
 */
#include "walk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "gravity.h"

namespace motion {

namespace {

// h(u): 0 → 1 with zero first and second derivatives at both ends.
struct Profile {
    double v, d1, d2; // value and derivatives with respect to u
};

// The factored derivatives show their zeros at u = 0 and 1. At u = 0.5 the value is 0.5 and the
// slope 1.875, the steepest point.
Profile smoothStep(double u) {
    double u2 = u * u, u3 = u2 * u;
    return {u3 * (10.0 - 15.0 * u + 6.0 * u2), 30.0 * u2 * (1.0 - u) * (1.0 - u),
            60.0 * u * (1.0 - u) * (1.0 - 2.0 * u)};
}

// b(u) = 64 (¼ − v²)³: 0 at the ends, 1 at mid-swing, C² at the ends.
Profile bump(double u) {
    double v = u - 0.5, w = 0.25 - v * v;
    // As w' = -2v, both derivatives keep a factor w, which is zero at either end.
    return {64.0 * w * w * w, -384.0 * v * w * w, -384.0 * w * (0.25 - 5.0 * v * v)};
}

// c(u) = 2v (¼ − v²)³ / cmax: −1 .. 1, negative in the first half.
Profile swing2(double u) {
    // The slope factor 0.25 - 7v² is zero at v² = 1/28, where w = 0.25 - 1/28. Dividing by the
    // value there scales the peaks to ±1, at u of about 0.31 and 0.69.
    const double cmax = 2.0 * std::sqrt(1.0 / 28.0) * std::pow(0.25 - 1.0 / 28.0, 3);
    double v = u - 0.5, w = 0.25 - v * v;
    return {2.0 * v * w * w * w / cmax, 2.0 * w * w * (0.25 - 7.0 * v * v) / cmax,
            -4.0 * v * w * (2.25 - 21.0 * v * v) / cmax};
}

// The result lies in (-pi, pi]; -pi itself becomes pi.
double wrapPi(double a) {
    while (a > kPi) a -= 2.0 * kPi;
    while (a <= -kPi) a += 2.0 * kPi;
    return a;
}

// A planar path of straight and circular pieces, walked from the origin heading +x.
struct Piece {
    double length;
    double curvature; // 1/m, positive turns right (yaw grows; z is down)
};

struct PathPose {
    double x, y, yaw;
};

// Uses up the distance s piece by piece from the origin, at most one piece length per round, and
// returns the pose where s runs out.
PathPose poseAlong(const std::vector<Piece> &pieces, bool repeat, double s) {
    PathPose p{0.0, 0.0, 0.0};
    size_t i = 0;
    while (true) {
        if (i == pieces.size()) {
            // Without repeat, distance beyond the last piece is dropped and the pose stays at the
            // end of the path.
            if (!repeat || pieces.empty()) break;
            i = 0;
        }
        const Piece &pc = pieces[i];
        double l = std::min(s, pc.length);
        if (pc.curvature == 0.0) {
            p.x += l * std::cos(p.yaw);
            p.y += l * std::sin(p.yaw);
        } else {
            // Integral of the heading along an arc; the straight case is apart because this
            // divides by k. With k = 0.5, l = pi and yaw 0, the yaw becomes pi/2 and x and y both
            // grow by 2, a right turn of radius 2 m.
            double k = pc.curvature, y1 = p.yaw + k * l;
            p.x += (std::sin(y1) - std::sin(p.yaw)) / k;
            p.y -= (std::cos(y1) - std::cos(p.yaw)) / k;
            p.yaw = y1;
        }
        s -= l;
        if (s <= 0.0) break;
        ++i;
    }
    return p;
}

int stepsFor(double walkS, const GaitParams &gait) {
    // The 1e-9 keeps a quotient that rounding left just under a whole number from losing a step.
    // 60 s at a 1 s cycle gives 60 steps.
    int n = int(std::floor(walkS / (gait.swingS + gait.stanceS) + 1e-9));
    return std::max(1, n);
}

std::vector<Footfall> alongPath(const std::vector<Piece> &pieces, bool repeat, int steps,
                                double stride) {
    std::vector<Footfall> f;
    // One more footfall than steps, as a step joins two of them. Each pose is worked out afresh
    // from the origin, so rounding does not build up from one footfall to the next.
    for (int k = 0; k <= steps; ++k) {
        PathPose p = poseAlong(pieces, repeat, k * stride);
        f.push_back({{p.x, p.y, 0.0}, p.yaw});
    }
    return f;
}

} // namespace

WalkSource::WalkSource(std::vector<Footfall> footfalls, const GaitParams &gait, std::string name,
                       double gravity)
    : foot_(std::move(footfalls)), gait_(gait), name_(std::move(name)),
      g_(gravity > 0.0 ? gravity : siteGravity()) {
    // Keeps at least one footfall, since size() - 1 is unsigned and would wrap on an empty list.
    if (foot_.empty()) foot_.push_back(Footfall{});
    double cycle = gait_.swingS + gait_.stanceS;
    size_t swings = foot_.size() - 1;
    duration_ = gait_.openingStandS + double(swings) * cycle + gait_.closingStandS;
    // The closing stand takes the place of the last cycle's stance. With 60 swings and the default
    // gait: 5 + 60 + 5 - 0.5 = 69.5 s.
    if (swings > 0) duration_ -= gait_.stanceS;
}

// Repeats the timeline tests of at(), so the two must change together. The instant of landing
// already counts as stance.
bool WalkSource::inStance(double t) const {
    double cycle = gait_.swingS + gait_.stanceS;
    double tw = t - gait_.openingStandS;
    if (tw < 0.0) return true;
    double k = std::floor(tw / cycle);
    if (k >= double(foot_.size() - 1)) return true;
    return tw - k * cycle >= gait_.swingS;
}

MotionSample WalkSource::at(double t) const {
    MotionSample s;
    s.t = t;
    Truth &tr = s.truth;
    tr.hasPosition = tr.hasVelocity = tr.hasAttitude = tr.hasStance = true;

    double cycle = gait_.swingS + gait_.stanceS;
    double tw = t - gait_.openingStandS;
    size_t stand = 0; // footfall stood on, when standing
    bool swinging = false;
    double u = 0.0;
    size_t k = 0;
    if (tw >= 0.0) {
        double kk = std::floor(tw / cycle);
        // Covers the time after the last cycle, and also a list of one footfall, which has no
        // swing at all.
        if (kk >= double(foot_.size() - 1)) {
            stand = foot_.size() - 1;
        } else {
            k = size_t(kk);
            double tau = tw - kk * cycle;
            if (tau < gait_.swingS) {
                swinging = true;
                u = tau / gait_.swingS;
            } else {
                // Swing k has landed, so the foot is on the footfall after it.
                stand = k + 1;
            }
        }
    }

    Euler e, rate;
    Vec3 acc;
    if (!swinging) {
        tr.position = foot_[stand].position;
        e.yaw = foot_[stand].yaw;
        tr.stance = true;
    } else {
        const Footfall &a = foot_[k], &b = foot_[k + 1];
        double T = gait_.swingS;
        Profile h = smoothStep(u), lift = bump(u), pc = swing2(u);
        Vec3 d = b.position - a.position;
        // z is down, so lifting the foot is a negative z.
        Vec3 up{0.0, 0.0, -gait_.liftM};
        tr.position = a.position + h.v * d + lift.v * up;
        // u = tau / T, so each time derivative brings a factor 1/T. A 1.2 m stride with T = 0.5 s
        // peaks at 1.875 / 0.5 * 1.2 = 4.5 m/s.
        tr.velocity = (h.d1 / T) * d + (lift.d1 / T) * up;
        acc = (h.d2 / (T * T)) * d + (lift.d2 / (T * T)) * up;
        // Takes the shorter way round. A loop's heading grows by a full turn per lap while its
        // last footfall is back at yaw 0; unwrapped, the last swing would unwind every lap.
        double dyaw = wrapPi(b.yaw - a.yaw);
        e.yaw = a.yaw + dyaw * h.v;
        e.pitch = gait_.pitchRad * pc.v;
        e.roll = gait_.rollRad * lift.v;
        rate.yaw = dyaw * h.d1 / T;
        rate.pitch = gait_.pitchRad * pc.d1 / T;
        rate.roll = gait_.rollRad * lift.d1 / T;
        tr.stance = false;
    }
    tr.attitude = quatFromEuler(e.roll, e.pitch, e.yaw);
    s.angularRate = bodyRateFromEulerRates(e, rate);
    // Specific force is acceleration less gravity, which is +g on z here, seen in body axes.
    s.specificForce = rotateInverse(tr.attitude, acc - Vec3{0.0, 0.0, g_});
    return s;
}

double WalkSource::pathLengthM() const {
    double l = 0.0;
    for (size_t i = 1; i < foot_.size(); ++i) l += norm(foot_[i].position - foot_[i - 1].position);
    return l;
}

std::string WalkSource::describe() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s: %zu steps, %.1f m, %.1f s", name_.c_str(),
                  foot_.size() - 1, pathLengthM(), duration_);
    return buf;
}

std::vector<Footfall> lineCourse(double walkS, const GaitParams &gait) {
    // One straight of 1e9 m serves as an endless line, so no repeat is needed.
    return alongPath({{1e9, 0.0}}, false, stepsFor(walkS, gait), gait.strideM);
}

std::vector<Footfall> loopCourse(double walkS, const GaitParams &gait) {
    const double a = 16.0, b = 6.0, r = 2.0;
    const double quarter = 0.5 * kPi * r;
    std::vector<Piece> lap = {{a, 0.0}, {quarter, 1.0 / r}, {b, 0.0}, {quarter, 1.0 / r},
                              {a, 0.0}, {quarter, 1.0 / r}, {b, 0.0}, {quarter, 1.0 / r}};
    double perimeter = 2.0 * (a + b) + 4.0 * quarter;
    int perLap = std::max(4, int(std::lround(perimeter / gait.strideM)));
    // The stride is adjusted so that whole steps close the lap: 56.57 m at 1.2 m gives 47 steps of
    // about 1.204 m. With a 1 s cycle a 60 s walk then takes two laps, 94 steps.
    double stride = perimeter / perLap;
    double lapS = perLap * (gait.swingS + gait.stanceS);
    int laps = std::max(1, int(std::ceil(walkS / lapS - 1e-9)));
    std::vector<Footfall> f = alongPath(lap, true, perLap * laps, stride);
    // The last footfall is the first one, exactly.
    f.back() = f.front();
    return f;
}

std::vector<Footfall> turnsCourse(double walkS, const GaitParams &gait) {
    // Lengths are angle times radius and the sign of the curvature sets the side. One pass through
    // the pattern changes the heading by half a turn.
    std::vector<Piece> pattern = {{6.0, 0.0}, {0.5 * kPi * 1.0, 1.0},       {6.0, 0.0},
                                  {0.5 * kPi * 1.0, -1.0}, {6.0, 0.0}, {kPi * 1.5, 1.0 / 1.5}};
    return alongPath(pattern, true, stepsFor(walkS, gait), gait.strideM);
}

std::vector<Footfall> stairsCourse(double walkS, const GaitParams &gait) {
    const double rise = 0.34, run = 0.58;
    int steps = stepsFor(walkS, gait);
    std::vector<Footfall> f(1);
    for (int k = 0; k < steps; ++k) {
        // With k = 3 to 7 the foot climbs and with k = 11 to 15 it descends, so z returns to its
        // start level every 16 steps, after a height of 5 * 0.34 = 1.7 m.
        int phase = k % 16; // 3 level, 5 up, 3 level, 5 down
        Footfall n = f.back();
        if (phase < 3 || (phase >= 8 && phase < 11)) {
            n.position.x += gait.strideM;
        } else {
            n.position.x += run;
            n.position.z += (phase < 8) ? -rise : rise;
        }
        f.push_back(n);
    }
    return f;
}

std::vector<Footfall> namedCourse(const std::string &name, double walkS, const GaitParams &gait) {
    if (name == "line") return lineCourse(walkS, gait);
    if (name == "loop") return loopCourse(walkS, gait);
    if (name == "turns") return turnsCourse(walkS, gait);
    if (name == "stairs") return stairsCourse(walkS, gait);
    return {};
}

} // namespace motion
