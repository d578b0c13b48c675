/*
 * Evaluates gravity from latitude and altitude in a fixed mix of float and double, where the place
 * of each rounding is part of the result.
 */
#include "gravity.h"

#include <cmath>

namespace motion {

float firmwareGravity(float latitudeDeg, float altitudeM) {
    const float pi = 3.1415927f;
    float lambda = latitudeDeg * (pi / 180.0f);
    float twoLambda = 2.0f * lambda;
    double s = std::sin(double(lambda));
    double s2 = std::sin(double(twoLambda));
    double s1 = s * s;
    double s22 = s2 * s2;
    double g0 = double(9.780327f) * (1.0 + double(0.0053024f) * s1 - double(0.0000058f) * s22);
    double c = (double(0.0000030877f) - double(0.000000004f) * s1) * double(altitudeM);
    // Multiplied as floats and widened afterwards; a double product could change the last digits.
    float h2 = altitudeM * altitudeM * 7.2e-14f;
    return float(g0 - c + double(h2));
}

double siteGravity() { return double(firmwareGravity(kSiteLatitudeDeg, kSiteAltitudeM)); }

} // namespace motion
