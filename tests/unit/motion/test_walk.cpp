// The walking courses are physically consistent: their own specific force and body rate,
// integrated from the true start with the known gravity, give back their own track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "motion/gravity.h"
#include "motion/walk.h"

using namespace motion;

namespace {

constexpr double kDt = 0.00125; // the stream interval

struct Drift {
    double maxPosErr = 0.0;
    double maxVelErr = 0.0;
    double walkedM = 0.0;
};

// Strapdown integration in double precision: attitude from the averaged rate with the coning
// term, velocity by the trapezoid, position exact for a linear acceleration. The velocity is
// set to zero only where both ends of a step lie in a stance phase of the course.
Drift integrate(const WalkSource &src) {
    const Vec3 g{0.0, 0.0, siteGravity()};
    MotionSample a = src.at(0.0);
    Quat q = a.truth.attitude;
    Vec3 p = a.truth.position, v = a.truth.velocity;
    Vec3 accPrev = rotate(q, a.specificForce) + g;
    Drift d;
    int n = int(std::ceil((src.durationS() + 1.0) / kDt));
    for (int k = 1; k <= n; ++k) {
        double t = k * kDt;
        MotionSample b = src.at(t);
        Vec3 phi = (0.5 * kDt) * (a.angularRate + b.angularRate) +
                   (kDt * kDt / 12.0) * cross(a.angularRate, b.angularRate);
        q = normalized(q * quatFromRotationVector(phi));
        Vec3 acc = rotate(q, b.specificForce) + g;
        p += kDt * v + (kDt * kDt / 6.0) * (2.0 * accPrev + acc);
        v += (0.5 * kDt) * (accPrev + acc);
        if (src.inStance(t) && src.inStance(t - kDt)) v = Vec3{};
        d.maxPosErr = std::max(d.maxPosErr, norm(p - b.truth.position));
        d.maxVelErr = std::max(d.maxVelErr, norm(v - b.truth.velocity));
        accPrev = acc;
        a = b;
    }
    return d;
}

class MotionCourse : public ::testing::TestWithParam<std::string> {};

TEST_P(MotionCourse, IntegratesBackToItsOwnTrackWithinOneCentimetre) {
    GaitParams gait;
    WalkSource src(namedCourse(GetParam(), 60.0, gait), gait, GetParam());
    ASSERT_GE(src.durationS(), 60.0 + gait.openingStandS);
    Drift d = integrate(src);
    EXPECT_LT(d.maxPosErr, 0.01) << src.describe();
    EXPECT_LT(d.maxVelErr, 0.005) << src.describe();
}

TEST_P(MotionCourse, GaitHasLongStancesAndRealisticSwings) {
    GaitParams gait;
    WalkSource src(namedCourse(GetParam(), 60.0, gait), gait, GetParam());
    const auto &f = src.footfalls();
    ASSERT_GE(f.size(), 50u);
    const double g = siteGravity();
    double cycle = gait.swingS + gait.stanceS;
    for (size_t k = 0; k + 1 < f.size(); ++k) {
        double stride = norm(f[k + 1].position - f[k].position);
        EXPECT_GE(stride, 0.6);
        EXPECT_LE(stride, 1.4);
        // Stance before swing k: the foot stands on footfall k, still, reading gravity only.
        double t0 = gait.openingStandS + k * cycle; // swing k starts
        for (double t : {t0 - 0.3, t0 - 0.15, t0 - 1e-6}) {
            MotionSample s = src.at(t);
            EXPECT_TRUE(s.truth.stance);
            EXPECT_EQ(norm(s.truth.velocity), 0.0);
            EXPECT_EQ(norm(s.angularRate), 0.0);
            EXPECT_NEAR(norm(s.specificForce), g, 1e-12);
            EXPECT_NEAR(norm(s.truth.position - f[k].position), 0.0, 1e-12);
        }
        // Mid-swing: moving fast, foot lifted and pitched, and the readings are continuous
        // where the foot leaves and lands.
        MotionSample mid = src.at(t0 + 0.5 * gait.swingS);
        EXPECT_FALSE(mid.truth.stance);
        EXPECT_GT(norm(mid.truth.velocity), 1.5);
        double groundZ = 0.5 * (f[k].position.z + f[k + 1].position.z);
        EXPECT_NEAR(mid.truth.position.z - groundZ, -gait.liftM, 1e-9);
        EXPECT_GT(norm(src.at(t0 + 0.2 * gait.swingS).angularRate), 1.0);
        for (double edge : {t0, t0 + gait.swingS}) {
            MotionSample before = src.at(edge - 1e-7), after = src.at(edge + 1e-7);
            EXPECT_LT(norm(before.specificForce - after.specificForce), 1e-3) << "t=" << edge;
            EXPECT_LT(norm(before.angularRate - after.angularRate), 1e-3) << "t=" << edge;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Courses, MotionCourse,
                         ::testing::Values("line", "loop", "turns", "stairs"));

TEST(MotionLoop, ClosesOnItsStartAfterAtLeastFiftyMetres) {
    GaitParams gait;
    WalkSource src(loopCourse(30.0, gait), gait, "loop");
    EXPECT_GE(src.pathLengthM(), 50.0);
    MotionSample start = src.at(0.0), end = src.at(src.durationS());
    EXPECT_LT(norm(end.truth.position - start.truth.position), 1e-9);
    // It really went round: the farthest point is the long side away.
    double far = 0.0;
    for (double t = 0.0; t < src.durationS(); t += 0.5)
        far = std::max(far, norm(src.at(t).truth.position));
    EXPECT_GT(far, 15.0);
}

TEST(MotionWalk, RestsInItsLastPoseAfterTheCourse) {
    GaitParams gait;
    WalkSource src(turnsCourse(20.0, gait), gait, "turns");
    MotionSample last = src.at(src.durationS() - 1e-6);
    for (double extra : {0.0, 1.0, 1000.0}) {
        MotionSample s = src.at(src.durationS() + extra);
        EXPECT_TRUE(s.truth.stance);
        EXPECT_EQ(norm(s.truth.position - src.footfalls().back().position), 0.0);
        EXPECT_EQ(norm(s.truth.position - last.truth.position), 0.0);
        EXPECT_EQ(norm(s.specificForce - last.specificForce), 0.0);
        EXPECT_EQ(norm(s.angularRate), 0.0);
    }
    // And the opening stand holds before time 0 too.
    EXPECT_TRUE(src.at(-5.0).truth.stance);
    EXPECT_TRUE(src.inStance(gait.openingStandS - 1e-6));
    EXPECT_FALSE(src.inStance(gait.openingStandS + 1e-6));
}

} // namespace
