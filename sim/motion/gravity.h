// The gravity magnitude the navigation firmware uses, computed the same way, so that a simulated
// sensor at rest reads exactly the specific force the filter expects.
#pragma once

namespace motion {

// Site of the firmware's start-up settings.
constexpr float kSiteLatitudeDeg = 13.0f;
constexpr float kSiteAltitudeM = 920.0f;

// Normal gravity at `latitudeDeg` and `altitudeM`, in single precision as the firmware forms it:
//   g0 = 9.780327 (1 + 0.0053024 sin²λ − 0.0000058 sin²2λ)
//   g  = g0 − (3.0877e−6 − 4e−9 sin²λ) h + 7.2e−14 h²
// λ and 2λ in single precision, the sines in double, the h² term in single precision.
float firmwareGravity(float latitudeDeg, float altitudeM);

// g at the firmware's site (9.7801 m/s²).
double siteGravity();

} // namespace motion
