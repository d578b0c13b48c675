// Single-precision fast paths for three double-precision expressions of the strapdown step and the
// rotation-to-quaternion conversion. The Cortex-M4F has no double-precision unit, so each of those
// expressions is a soft-double sine, cosine, square root and division (1,100 to 1,300 cycles each);
// these paths take about a hundred single-precision cycles instead.
//
// Each path returns false (refuses) unless it can prove that its answer is the float the double
// expression rounds to. It evaluates the result as a float r plus an error term d that is exact up
// to a small bounded approximation error (series truncation and the rounding of the few small
// correction terms, well under 2^-40 relative), with the rounding errors of the leading terms
// recovered exactly by fmaf and Fast2Sum. The double expression is within about 2^-52 relative of
// the exact value. So when the exact value r + d lies more than a margin (2^-12 of half an ulp of
// r, far above both errors) inside r's rounding interval, every value within the error bounds,
// including the double expression's, rounds to r. Otherwise, and outside the path's domain, the
// path refuses and the caller evaluates the double expression: the result is always the double
// expression's, bit for bit. The identity test checks every float of every domain.
//
// fmaf is an explicit fused multiply-add (VFMA.F32 on the target, a correctly rounded library call
// on the host): it is allowed under -ffp-contract=off, which only stops implicit contraction.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace navfast {

// Domains. Outside them a path refuses. The lower bounds leave out only increments far below any
// rate the sensor can resolve (the double expression still answers them).
constexpr float kHalfAngleMin = 0x1p-31f;  // cos(h): h in [2^-31, 2^-4]
constexpr float kHalfAngleMax = 0x1p-4f;
constexpr float kAngleMin = 0x1p-30f;      // sin(v/2)/v: v in [2^-30, 2^-3]
constexpr float kAngleMax = 0x1p-3f;
constexpr float kTraceMin = 0x1p-60f;      // 0.5/sqrt(T): T in [2^-60, 2^60]
constexpr float kTraceMax = 0x1p60f;

// a + b = s + e exactly, for |a| >= |b| (Fast2Sum).
static inline float fast_two_sum(float a, float b, float *e) {
    const float s = a + b;
    *e = b - (s - a);
    return s;
}

// The float nearest c0 - (hi + lo), for a constant c0 (1 or 0.5) and |lo| < |hi| < c0 / 2, when
// that value lies more than the margin inside its rounding interval; half_ulp is half the spacing
// of the floats just below c0, where the value lies.
static inline bool round_below_constant(float c0, float hi, float lo, float half_ulp, float *out) {
    float t_e;
    const float t = fast_two_sum(hi, lo, &t_e);
    float e;
    const float r = fast_two_sum(c0, -t, &e);
    const float d = e - t_e;  // exact value = r + d (up to the approximation error)
    if (!(fabsf(d) < half_ulp - half_ulp * 0x1p-12f)) {
        return false;
    }
    *out = r;
    return true;
}

// (float)cos((double)h) for h in [2^-31, 2^-4].
// cos h = 1 - t, t = h^2/2 - h^4/24 + h^6/720 - ...; h^2 = p + pe exactly. The result lies in
// [0.998, 1]: half an ulp below 1 and on either side of every float in [0.5, 1) is 2^-25.
static inline bool cos_half_angle(float h, float *out) {
    if (!(h >= kHalfAngleMin && h <= kHalfAngleMax)) {
        return false;
    }
    const float p = h * h;
    const float pe = fmaf(h, h, -p);
    const float t_hi = 0.5f * p;
    const float t_lo = 0.5f * pe - (p * p) * (1.0f / 24.0f - p * (1.0f / 720.0f));
    return round_below_constant(1.0f, t_hi, t_lo, 0x1p-25f, out);
}

// (float)(sin((double)(v / 2)) / (double)v) for v in [2^-30, 2^-3].
// With h = v/2 (exact) and p + pe = h^2 exactly: sin(h)/v = 0.5 - u,
// u = h^2/12 - h^4/240 + h^6/10080 - ...; p/12 = u_hi + rem/12 exactly with rem = p - 12 u_hi.
// The result lies in [0.4997, 0.5]: half an ulp is 2^-26 there (below 0.5 as well).
static inline bool sin_half_angle_over_angle(float v, float *out) {
    if (!(v >= kAngleMin && v <= kAngleMax)) {
        return false;
    }
    const float h = v * 0.5f;
    const float p = h * h;
    const float pe = fmaf(h, h, -p);
    const float u_hi = p / 12.0f;
    const float rem = fmaf(-12.0f, u_hi, p);
    const float u_lo =
        (rem + pe) * (1.0f / 12.0f) - (p * p) * (1.0f / 240.0f - p * (1.0f / 10080.0f));
    return round_below_constant(0.5f, u_hi, u_lo, 0x1p-26f, out);
}

// (float)(0.5 / sqrt((double)T)) for T in [2^-60, 2^60].
// s = sqrtf(T) with T = s^2 + e1 exactly; q = 0.5f / s with 0.5 = q s + e2 exactly. Then
// 0.5/sqrt(T) = (q + e2/s)(1 + e1/s^2)^(-1/2) = q + (e2 - q e1 / (2 s)) / s + O(2^-46 q).
// A result 2^k has a rounding interval half as wide below it as above it.
//
// Near a rotation close to the identity the trace is close to 4, and T = 4 - k 2^-21 (k odd)
// puts the exact value within (3/8) k^2 2^-48 of a midpoint: too close for the first estimate. For
// those the side of the midpoint m is decided exactly in integers: with m = Mm 2^em (Mm odd,
// 25 bits) and T = Mt 2^et, m > 0.5/sqrt(T) exactly when Mm^2 Mt > 2^K, K = -2 - 2 em - et, and
// m = y (1 + eps) gives Mm^2 Mt - 2^K = 2^K (2 eps + eps^2). The double expression is within
// 2^-52 relative of y (two correctly rounded operations), so it lies on y's side of m whenever
// |eps| > 2^-50, and then rounds as y does. Closer than that the path refuses.
static inline bool half_inverse_sqrt(float T, float *out) {
    if (!(T >= kTraceMin && T <= kTraceMax)) {
        return false;
    }
    const float s = sqrtf(T);
    const float e1 = fmaf(-s, s, T);
    const float q = 0.5f / s;
    const float e2 = fmaf(-q, s, 0.5f);
    const float c = (e2 - (q * e1) * (0.5f / s)) / s;
    float d;
    const float r = fast_two_sum(q, c, &d);
    uint32_t bits;
    memcpy(&bits, &r, sizeof bits);
    // Half an ulp of r, 2^(E - 24) for r = 1.m * 2^E (2^(E - 25) below r = 2^E), less the margin.
    const uint32_t half_ulp_bits =
        (bits & 0x7f800000u) - (((bits & 0x007fffffu) == 0 && d < 0.0f) ? 25u << 23 : 24u << 23);
    float half_ulp;
    memcpy(&half_ulp, &half_ulp_bits, sizeof half_ulp);
    if (fabsf(d) < half_ulp - half_ulp * 0x1p-12f) {
        *out = r;
        return true;
    }

    // The two floats around y and their midpoint m = (2 Mlo + 1) 2^(elo - 1), r_lo = Mlo 2^elo.
    const uint32_t lo_bits = d < 0.0f ? bits - 1u : bits;
    const uint32_t Mlo = (lo_bits & 0x007fffffu) | 0x00800000u;
    const int elo = (int)(lo_bits >> 23) - 150;
    uint32_t t_bits;
    memcpy(&t_bits, &T, sizeof t_bits);
    const uint32_t Mt = (t_bits & 0x007fffffu) | 0x00800000u;
    const int et = (int)(t_bits >> 23) - 150;
    const uint64_t Mm = 2u * (uint64_t)Mlo + 1u;
    const int K = -2 - 2 * (elo - 1) - et;
    // Mm^2 Mt lies in [2^71, 2^74): 2^K is 0 modulo 2^64, so the wrapped product is the
    // difference Mm^2 Mt - 2^K, which is far below 2^63 this close to a midpoint.
    if (K < 71 || K > 74) {
        return false;
    }
    const int64_t diff = (int64_t)((Mm * Mm) * (uint64_t)Mt);
    const uint64_t mag = diff < 0 ? (uint64_t)0 - (uint64_t)diff : (uint64_t)diff;
    if (mag >= ((uint64_t)1 << (K - 20)) || mag <= ((uint64_t)1 << (K - 49))) {
        return false;
    }
    const uint32_t out_bits = diff > 0 ? lo_bits : lo_bits + 1u;  // m above y: the lower float
    memcpy(out, &out_bits, sizeof out_bits);
    return true;
}

}  // namespace navfast
