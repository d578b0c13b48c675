// Gravity magnitude as the firmware computes it, and a sensor at rest in various attitudes.
#include <gtest/gtest.h>

#include <cmath>

#include "motion/gravity.h"
#include "motion/motion_source.h"

using namespace motion;

namespace {

TEST(MotionGravity, MatchesTheFirmwareReferenceValues) {
    struct Case {
        float lat, alt;
        double g;
    } cases[] = {
        {0.0f, 0.0f, 9.780327}, {13.0f, 0.0f, 9.78294}, {13.0f, 920.0f, 9.7801},
        {45.0f, 0.0f, 9.8062},  {90.0f, 0.0f, 9.832186}, {-13.0f, 920.0f, 9.7801},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(firmwareGravity(c.lat, c.alt), c.g, 5e-5) << c.lat << " deg, " << c.alt << " m";
    }
    EXPECT_EQ(siteGravity(), double(firmwareGravity(13.0f, 920.0f)));
}

TEST(MotionStill, ReadsGravityRotatedByTheTilt) {
    const double g = siteGravity();
    const double h = std::sqrt(3.0) / 2.0;
    struct Case {
        double rollDeg, pitchDeg, yawDeg;
        Vec3 f; // expected specific force, body frame
    } cases[] = {
        {0, 0, 0, {0, 0, -g}},
        {0, 0, 123, {0, 0, -g}},      // heading does not change what gravity looks like
        {0, 30, 0, {g / 2, 0, -g * h}}, // nose up: +x sees part of the upward reaction
        {0, -90, 0, {-g, 0, 0}},
        {30, 0, 70, {0, -g / 2, -g * h}}, // right side down: −y
        {90, 0, 0, {0, -g, 0}},
        {180, 0, 0, {0, 0, g}},       // upside down
    };
    for (const Case &c : cases) {
        StillSource s(c.rollDeg * kDegToRad, c.pitchDeg * kDegToRad, c.yawDeg * kDegToRad);
        for (double t : {-1.0, 0.0, 100.0}) {
            MotionSample m = s.at(t);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(m.specificForce[i], c.f[i], 1e-12)
                    << "axis " << i << " roll " << c.rollDeg << " pitch " << c.pitchDeg;
                EXPECT_EQ(m.angularRate[i], 0.0);
                EXPECT_EQ(m.truth.position[i], 0.0);
            }
            EXPECT_TRUE(m.truth.stance);
        }
    }
}

} // namespace
