// Zero-velocity-aided strapdown navigation filter.
//
// Storage and arithmetic are single precision. Sines, cosines and arctangents are taken in double
// on the widened single value and rounded back. A square root in double rounded straight back to
// single gives the same value as the correctly rounded single-precision root for every input
// (53 >= 2*24 + 2 bits, so the double rounding is innocuous), so those roots use sqrtf, which the
// Cortex-M4F does in one VSQRT.F32 instead of a soft-double call; roots whose result feeds a
// double-precision division or arctangent stay in double. The three double expressions of every
// step (the half-angle cosine, sine over angle, and 0.5/sqrt of the trace) go through the proven
// single-precision fast paths of nav_fastmath.h, which fall back to the double expression whenever
// they cannot prove their answer equal to it. The build turns floating-point contraction off so
// that the target (which has VFMA) rounds exactly as the host does. The fixed-size loops of the
// covariance and gain updates are unrolled: the same operations in the same order, with the packed
// indices folded to constants. The operations' bodies are inline: navigation_step expands the five
// of a navigation step into one function (no calls between them, the callee-saved registers saved
// once), and each external function of an operation's name expands its own body for other callers.

#include "zupt/nav_eq.h"

#include <math.h>

#include "zupt/nav_fastmath.h"

#if defined(__GNUC__)
#define NAV_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define NAV_ALWAYS_INLINE inline
#endif
// Full unrolling of a fixed-size loop (GCC and clang both read the GCC spelling).
#define NAV_PRAGMA(x) _Pragma(#x)
#define NAV_UNROLL(n) NAV_PRAGMA(GCC unroll n)

// ---------------------------------------------------------------------------------------------
// Start-up values. The calibration routines index a 3 x 12 mean matrix by orientation and divide
// by the sample and orientation counts, so their settings are checked here.
namespace {
constexpr uint32_t kCalibrationSamples = 800;
constexpr uint8_t kCalibrationOrientations = 6;
constexpr uint8_t kMaxCalibrationOrientations = 12;
constexpr uint8_t kAlignmentSamples = 16;
constexpr uint8_t kDetectorWindow = 3;
constexpr int kSampleSlots = 256;  // every value of the 8-bit ring index is a valid slot

static_assert(kCalibrationSamples >= 1, "a calibration orientation needs at least one sample");
static_assert(kCalibrationOrientations >= 1 &&
                  kCalibrationOrientations <= kMaxCalibrationOrientations,
              "calibration orientations must be 1 to 12 (columns of the mean matrix)");
static_assert(kDetectorWindow >= 1, "the detector window needs at least one sample");
}  // namespace

const precision PI = 3.1415927f;

// The accelerometer calibration's settings and state in sections of their own: the image builds the
// rest of the module's data into one section per kind (reached from one anchor), and this part,
// which only the calibration uses and nothing in the image calls, is then still dropped by the
// link.
#if defined(__arm__)
#define NAV_CALIBRATION_SETTING __attribute__((section(".data.nav_calibration")))
#define NAV_CALIBRATION_DATA __attribute__((section(".bss.nav_calibration")))
#else
#define NAV_CALIBRATION_SETTING
#define NAV_CALIBRATION_DATA
#endif

// ---- Settings ----
precision dt = 0.005f;
precision latitude = 13.0f;
precision altitude = 920.0f;
precision g = 9.78294f;
uint8_t nr_of_inital_alignment_samples = kAlignmentSamples;
precision initial_heading = 0.0f;
vec3 initial_pos = {0.0f, 0.0f, 0.0f};
vec3 sigma_initial_position = {1e-5f, 1e-5f, 1e-5f};
vec3 sigma_initial_velocity = {0.01f, 0.01f, 0.01f};
vec3 sigma_initial_attitude = {0.00174f, 0.00174f, 0.00174f};
precision sigma_acceleration = 0.7f;
precision sigma_gyroscope = 0.005235988f;  // 0.3 deg/s
vec3 sigma_velocity = {0.1f, 0.1f, 0.1f};
precision sigma_acc_det = 0.035f;
precision sigma_gyro_det = 0.006f;
volatile uint8_t detector_Window_size = kDetectorWindow;
precision detector_threshold = 50000.0f;
NAV_CALIBRATION_SETTING precision acceleration_variance_threshold = 0.002f;
NAV_CALIBRATION_SETTING uint32_t nr_of_calibration_samples = kCalibrationSamples;
NAV_CALIBRATION_SETTING uint8_t nr_of_calibration_orientations = kCalibrationOrientations;

// ---- Inputs and state ----
vec3 accelerations_in;
vec3 angular_rates_in;
vec3 accelerations_out;
vec3 angular_rates_out;
vec3 position;
vec3 velocity;
quat_vec quaternions;
mat3 Rb2t;
mat9sym cov_vector;
mat9by3 kalman_gain;


// ---- Flags and results ----
bool initialize_flag = true;
bool zupt = false;
precision Test_statistics = 0.0f;
uint8_t error_signal = 0;
NAV_CALIBRATION_DATA bool new_orientation_flag = false;
NAV_CALIBRATION_DATA bool acc_calibration_finished_flag = false;
NAV_CALIBRATION_DATA vec3 accelerometer_biases;

// ---- Module-private storage ----
static precision acc_buffer_x_axis[kSampleSlots];
static precision acc_buffer_y_axis[kSampleSlots];
static precision acc_buffer_z_axis[kSampleSlots];
static precision gyro_buffer_x_axis[kSampleSlots];
static precision gyro_buffer_y_axis[kSampleSlots];
static precision gyro_buffer_z_axis[kSampleSlots];
NAV_CALIBRATION_DATA static precision acceleration_mean_matrix[3][kMaxCalibrationOrientations];

// State that persists between calls of one operation (kept at file scope so that a host reset
// can reach it).
static uint8_t in_data_buffer_index;        // update_imu_data_buffers: slot of the next sample
static uint8_t initialize_sample_ctr;       // initialize_navigation_algorithm: samples summed
static vec3 acceleration_mean;              // initialize_navigation_algorithm: sum, then mean
// calibrate_accelerometers: samples of this orientation, orientation collected, mean of a^2 per axis
NAV_CALIBRATION_DATA static uint32_t sample_ctr;
NAV_CALIBRATION_DATA static uint8_t orientation_ctr;
NAV_CALIBRATION_DATA static vec3 acceleration_second_moment;

// ---------------------------------------------------------------------------------------------
// Packed symmetric 9x9 index of (i, j), either order: 9i - i(i-1)/2 + (j - i) for i <= j.
static constexpr int sym9(int i, int j) {
    return i <= j ? 9 * i - i * (i - 1) / 2 + (j - i) : 9 * j - j * (j - 1) / 2 + (i - j);
}
// Packed symmetric 3x3 index.
static constexpr int sym3(int i, int j) {
    return i <= j ? 3 * i - i * (i - 1) / 2 + (j - i) : 3 * j - j * (j - 1) / 2 + (i - j);
}
static_assert(sym9(8, 8) == 44 && sym9(3, 3) == 24 && sym9(4, 6) == 32 && sym9(6, 4) == 32,
              "packed 9x9 layout");
static_assert(sym3(2, 2) == 5 && sym3(2, 1) == 4, "packed 3x3 layout");

// Single-precision root equal to (float)sqrt((double)x) for every x (see the file comment).
static NAV_ALWAYS_INLINE precision root_single(precision x) { return sqrtf(x); }

// The double expressions, each through its fast path (nav_fastmath.h). VOREL_NAV_REFERENCE builds
// the filter without them, for the differential run that compares the two builds step by step.
static NAV_ALWAYS_INLINE precision cos_of_half_angle(precision half_v) {
    precision r;
#if !defined(VOREL_NAV_REFERENCE)
    if (navfast::cos_half_angle(half_v, &r)) {
        return r;
    }
#endif
    r = (precision)cos((double)half_v);
    return r;
}
static NAV_ALWAYS_INLINE precision sin_of_half_angle_over_angle(precision v, precision half_v) {
    precision r;
#if !defined(VOREL_NAV_REFERENCE)
    if (navfast::sin_half_angle_over_angle(v, &r)) {
        return r;
    }
#endif
    r = (precision)(sin((double)half_v) / (double)v);
    return r;
}
static NAV_ALWAYS_INLINE precision half_inverse_root(precision trace) {
    precision r;
#if !defined(VOREL_NAV_REFERENCE)
    if (navfast::half_inverse_sqrt(trace, &r)) {
        return r;
    }
#endif
    r = (precision)(0.5 / sqrt((double)trace));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Helpers. The inline bodies are what the filter's own callers expand; the external functions of
// the same names are for other users.

static NAV_ALWAYS_INLINE precision vecnorm2_inline(const precision *arg_vec, uint8_t len) {
    precision sum = 0.0f;
    NAV_UNROLL(4)
    for (uint8_t k = 0; k < len; k++) {
        sum += arg_vec[k] * arg_vec[k];
    }
    return sum;
}

// R = Rz(yaw) Ry(pitch) Rx(roll), body to navigation.
static NAV_ALWAYS_INLINE void euler2rotation_inline(precision *rotmat, const precision *euler) {
    const precision sin_phi = (precision)sin((double)euler[0]);
    const precision cos_phi = (precision)cos((double)euler[0]);
    const precision sin_theta = (precision)sin((double)euler[1]);
    const precision cos_theta = (precision)cos((double)euler[1]);
    const precision sin_psi = (precision)sin((double)euler[2]);
    const precision cos_psi = (precision)cos((double)euler[2]);

    rotmat[0] = cos_theta * cos_psi;
    rotmat[1] = sin_phi * sin_theta * cos_psi - cos_phi * sin_psi;
    rotmat[2] = cos_phi * sin_theta * cos_psi + sin_phi * sin_psi;
    rotmat[3] = cos_theta * sin_psi;
    rotmat[4] = sin_phi * sin_theta * sin_psi + cos_phi * cos_psi;
    rotmat[5] = cos_phi * sin_theta * sin_psi - sin_phi * cos_psi;
    rotmat[6] = -sin_theta;
    rotmat[7] = sin_phi * cos_theta;
    rotmat[8] = cos_phi * cos_theta;
}

// Scale 2/|q|^2 instead of 2 makes a non-unit quaternion give the rotation of its normalised form;
// the zero quaternion gives the identity.
static NAV_ALWAYS_INLINE void quat2rotation_inline(precision *rotmat, const precision *q) {
    const precision n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    const precision s = (n == 0.0f) ? 0.0f : 2.0f / n;

    rotmat[0] = 1.0f - s * (q[1] * q[1] + q[2] * q[2]);
    rotmat[1] = s * (q[0] * q[1] - q[2] * q[3]);
    rotmat[2] = s * (q[0] * q[2] + q[1] * q[3]);
    rotmat[3] = s * (q[0] * q[1] + q[2] * q[3]);
    rotmat[4] = 1.0f - s * (q[0] * q[0] + q[2] * q[2]);
    rotmat[5] = s * (q[1] * q[2] - q[0] * q[3]);
    rotmat[6] = s * (q[0] * q[2] - q[1] * q[3]);
    rotmat[7] = s * (q[1] * q[2] + q[0] * q[3]);
    rotmat[8] = 1.0f - s * (q[0] * q[0] + q[1] * q[1]);
}

// Four-branch conversion chosen by the trace; the largest diagonal element decides when the trace
// is too small for a well-conditioned scalar part. Comparisons are strict, so ties fall through.
static NAV_ALWAYS_INLINE void rotation2quat_inline(precision *q, const precision *rotmat) {
    const precision r00 = rotmat[0], r01 = rotmat[1], r02 = rotmat[2];
    const precision r10 = rotmat[3], r11 = rotmat[4], r12 = rotmat[5];
    const precision r20 = rotmat[6], r21 = rotmat[7], r22 = rotmat[8];

    const precision trace = ((1.0f + r00) + r11) + r22;
    if (trace > 1e-8f) {
        // 0.5 / sqrt(T) is one double expression before it is rounded.
        const precision s = half_inverse_root(trace);
        q[3] = 0.25f / s;
        q[0] = s * (r21 - r12);
        q[1] = s * (r02 - r20);
        q[2] = s * (r10 - r01);
    } else if (r00 > r11 && r00 > r22) {
        // 2 * root is an exact scaling, so rounding the double root first changes nothing.
        const precision s = 2.0f * root_single(((1.0f + r00) - r11) - r22);
        q[0] = 0.25f * s;
        q[1] = (r01 + r10) / s;
        q[2] = (r02 + r20) / s;
        q[3] = (r21 - r12) / s;
    } else if (r11 > r22) {
        const precision s = 2.0f * root_single(((1.0f + r11) - r00) - r22);
        q[1] = 0.25f * s;
        q[0] = (r01 + r10) / s;
        q[2] = (r12 + r21) / s;
        q[3] = (r02 - r20) / s;
    } else {
        const precision s = 2.0f * root_single(((1.0f + r22) - r00) - r11);
        q[2] = 0.25f * s;
        q[0] = (r02 + r20) / s;
        q[1] = (r12 + r21) / s;
        q[3] = (r10 - r01) / s;
    }

    const precision m = root_single(vecnorm2_inline(q, 4));
    q[0] /= m;
    q[1] /= m;
    q[2] /= m;
    q[3] /= m;
}

// Velocity block of P plus diag(sigma_velocity^2): H P H' + R for H = [0 I 0].
static NAV_ALWAYS_INLINE void innovation_cov_inline(precision *re, const precision *pvec) {
    re[0] = pvec[24] + sigma_velocity[0] * sigma_velocity[0];
    re[1] = pvec[25];
    re[2] = pvec[26];
    re[3] = pvec[30] + sigma_velocity[1] * sigma_velocity[1];
    re[4] = pvec[31];
    re[5] = pvec[35] + sigma_velocity[2] * sigma_velocity[2];
}

// Adjugate over determinant. A nearly singular matrix is flagged and still inverted; an exactly
// singular one has no finite inverse and is given zeros.
static NAV_ALWAYS_INLINE void invmat3sys_inline(precision *ainv, const precision *a) {
    const precision det = a[0] * a[3] * a[5] - a[0] * a[4] * a[4] - a[1] * a[1] * a[5] +
                          2.0f * a[1] * a[2] * a[4] - a[2] * a[2] * a[3];
    if (fabsf(det) < 1e-7f) {
        error_signal = 1;
    }
    if (det == 0.0f) {
        for (int k = 0; k < 6; k++) {
            ainv[k] = 0.0f;
        }
        return;
    }
    ainv[0] = (a[3] * a[5] - a[4] * a[4]) / det;
    ainv[1] = (a[2] * a[4] - a[1] * a[5]) / det;
    ainv[2] = (a[1] * a[4] - a[2] * a[3]) / det;
    ainv[3] = (a[0] * a[5] - a[2] * a[2]) / det;
    ainv[4] = (a[1] * a[2] - a[0] * a[4]) / det;
    ainv[5] = (a[0] * a[3] - a[1] * a[1]) / det;
}

precision vecnorm2(precision *arg_vec, uint8_t len) { return vecnorm2_inline(arg_vec, len); }
void euler2rotation(precision *rotmat, const precision *euler) {
    euler2rotation_inline(rotmat, euler);
}
void quat2rotation(precision *rotmat, const precision *q) { quat2rotation_inline(rotmat, q); }
void rotation2quat(precision *q, const precision *rotmat) { rotation2quat_inline(q, rotmat); }
void innovation_cov(precision *re, precision *pvec) { innovation_cov_inline(re, pvec); }
void invmat3sys(precision *ainv, precision *a) { invmat3sys_inline(ainv, a); }

// ---------------------------------------------------------------------------------------------
// Gravity magnitude from latitude and altitude: the international gravity formula with a
// free-air correction, g = 9.780327 (1 + 0.0053024 sin^2(lat) - 0.0000058 sin^2(2 lat))
//                          - (3.0877e-6 - 4e-9 sin^2(lat)) h + 7.2e-14 h^2.
void gravity(void) {
    const precision lambda = latitude * (PI / 180.0f);
    const precision two_lambda = 2.0f * lambda;
    const double sin_l = sin((double)lambda);
    const double sin_2l = sin((double)two_lambda);
    const double s1 = sin_l * sin_l;
    const double s2 = sin_2l * sin_2l;
    const double g0 = (double)9.780327f * (1.0 + (double)0.0053024f * s1 - (double)0.0000058f * s2);
    const double c = ((double)0.0000030877f - (double)0.000000004f * s1) * (double)altitude;
    const precision h2_term = altitude * altitude * 7.2e-14f;
    g = (precision)(g0 - c + (double)h2_term);
}

// ---------------------------------------------------------------------------------------------
// One strapdown step with the delayed sample: attitude by the body-frame rotation increment
// (right multiplication), then velocity from the navigation-frame acceleration with gravity
// along +z, then position from the new velocity.
static NAV_ALWAYS_INLINE void strapdown_mechanisation_equations_inline(void) {
    const precision a0 = dt * angular_rates_out[0];
    const precision a1 = dt * angular_rates_out[1];
    const precision a2 = dt * angular_rates_out[2];
    const vec3 angular_rates_dt = {a0, a1, a2};
    const precision v2 = vecnorm2_inline(angular_rates_dt, 3);

    // A zero increment, or one whose squared length underflows, leaves the attitude as it is.
    if (v2 != 0.0f) {
        const precision v = root_single(v2);
        const precision half_v = v / 2.0f;
        const precision cos_v = cos_of_half_angle(half_v);
        // sin(v/2)/v: with the increment a (not a/v) in the products below this is the
        // Hamilton product q * (sin(v/2) a/v, cos(v/2)).
        const precision sin_v = sin_of_half_angle_over_angle(v, half_v);

        const precision q0 = quaternions[0], q1 = quaternions[1];
        const precision q2 = quaternions[2], q3 = quaternions[3];
        quat_vec quat_tmp;
        quat_tmp[0] = (q1 * a2 - q2 * a1 + q3 * a0) * sin_v + q0 * cos_v;
        quat_tmp[1] = (q2 * a0 - q0 * a2 + q3 * a1) * sin_v + q1 * cos_v;
        quat_tmp[2] = (q0 * a1 - q1 * a0 + q3 * a2) * sin_v + q2 * cos_v;
        quat_tmp[3] = (-q0 * a0 - q1 * a1 - q2 * a2) * sin_v + q3 * cos_v;

        const precision m = root_single(vecnorm2_inline(quat_tmp, 4));
        NAV_UNROLL(4)
        for (int i = 0; i < 4; i++) {
            quaternions[i] = quat_tmp[i] / m;
        }
    }

    quat2rotation_inline(Rb2t, quaternions);

    vec3 an_hat;
    NAV_UNROLL(3)
    for (int i = 0; i < 3; i++) {
        an_hat[i] = Rb2t[3 * i] * accelerations_out[0] + Rb2t[3 * i + 1] * accelerations_out[1] +
                    Rb2t[3 * i + 2] * accelerations_out[2];
    }
    an_hat[2] += g;

    NAV_UNROLL(3)
    for (int i = 0; i < 3; i++) {
        velocity[i] += dt * an_hat[i];
    }
    NAV_UNROLL(3)
    for (int i = 0; i < 3; i++) {
        position[i] += dt * velocity[i];
    }
}
void strapdown_mechanisation_equations(void) { strapdown_mechanisation_equations_inline(); }

// ---------------------------------------------------------------------------------------------
// Covariance prediction P <- F P F' + Q with
//   F = [[I, dt I, 0], [0, I, dt S], [0, 0, I]],  S = [s x],  s = Rb2t * f_body,
//   Q = diag(0, dt^2 sa^2 I, dt^2 sg^2 I),
// evaluated block by block on the packed triangle (no 9x9 product):
//   P'pp = Ppp + dt (Ppv + Pvp) + dt^2 Pvv
//   P'pe = Ppe + dt Pve
//   P'pv = Ppv + dt Pvv + P'pe (dt S)'
//   W    = dt S [Pev Pee]                      (rows v, columns v and e)
//   P've = Pve + W_e
//   P'vv = Pvv + W_v + P've (dt S)' + dt^2 sa^2 I
//   P'ee = Pee + dt^2 sg^2 I
// Multiplying by (dt S)' on the right picks two columns per row: row b of dt S has -ds[(b+2)%3]
// at column (b+1)%3 and +ds[(b+1)%3] at column (b+2)%3, where ds = dt s.
//
// The blocks are replaced in place, in the order above: each block is written only after the last
// block that reads its old value (P'pp and P'pv read Ppv and Pvv, P'pe and W read Pve, P've reads
// Pee), and P'pv and P'vv read the new P'pe and P've back. No 45-element result is built and
// copied. The compiler barrier after P'pv keeps the compiler from hoisting the later blocks' loads
// above it, which would need more values live than the FPU has registers (and spill them).
static NAV_ALWAYS_INLINE void time_update_inline(void) {
    const precision dt2_sigma2_acc = (sigma_acceleration * sigma_acceleration) * (dt * dt);
    const precision dt2_sigma2_gyro = (sigma_gyroscope * sigma_gyroscope) * (dt * dt);

    vec3 s;
    NAV_UNROLL(3)
    for (int i = 0; i < 3; i++) {
        s[i] = Rb2t[3 * i] * accelerations_out[0] + Rb2t[3 * i + 1] * accelerations_out[1] +
               Rb2t[3 * i + 2] * accelerations_out[2];
    }
    const vec3 ds = {dt * s[0], dt * s[1], dt * s[2]};

    precision *P = cov_vector;

    // x (dt S)' for a row x of three values, component b.
    auto times_dst = [&ds](const precision *x, int b) {
        const int c1 = (b + 1) % 3;
        const int c2 = (b + 2) % 3;
        return x[c2] * ds[c1] - x[c1] * ds[c2];
    };

    // Position-position.
    NAV_UNROLL(3)
    for (int a = 0; a < 3; a++) {
        NAV_UNROLL(3)
        for (int b = a; b < 3; b++) {
            P[sym9(a, b)] = P[sym9(a, b)] + dt * (P[sym9(a, 3 + b)] + P[sym9(3 + a, b)]) +
                            (dt * dt) * P[sym9(3 + a, 3 + b)];
        }
    }
    // Position-attitude.
    NAV_UNROLL(3)
    for (int a = 0; a < 3; a++) {
        NAV_UNROLL(3)
        for (int b = 0; b < 3; b++) {
            P[sym9(a, 6 + b)] = P[sym9(a, 6 + b)] + dt * P[sym9(3 + a, 6 + b)];
        }
    }
    // Position-velocity, with the new position-attitude rows.
    NAV_UNROLL(3)
    for (int a = 0; a < 3; a++) {
        const precision pe_new[3] = {P[sym9(a, 6)], P[sym9(a, 7)], P[sym9(a, 8)]};
        NAV_UNROLL(3)
        for (int b = 0; b < 3; b++) {
            P[sym9(a, 3 + b)] = P[sym9(a, 3 + b)] + dt * P[sym9(3 + a, 3 + b)] +
                                times_dst(pe_new, b);
        }
    }
    __asm__ volatile("" ::: "memory");
    // W_v from the old velocity-attitude block, then velocity-attitude.
    precision w_v[3][3];
    NAV_UNROLL(3)
    for (int a = 0; a < 3; a++) {
        // Row a of dt S: -ds[(a+2)%3] at (a+1)%3, +ds[(a+1)%3] at (a+2)%3.
        const int c1 = (a + 1) % 3;
        const int c2 = (a + 2) % 3;
        NAV_UNROLL(3)
        for (int x = a; x < 3; x++) {
            w_v[a][x] = ds[c1] * P[sym9(6 + c2, 3 + x)] - ds[c2] * P[sym9(6 + c1, 3 + x)];
        }
    }
    NAV_UNROLL(3)
    for (int a = 0; a < 3; a++) {
        const int c1 = (a + 1) % 3;
        const int c2 = (a + 2) % 3;
        NAV_UNROLL(3)
        for (int x = 0; x < 3; x++) {
            const precision w_e =
                ds[c1] * P[sym9(6 + c2, 6 + x)] - ds[c2] * P[sym9(6 + c1, 6 + x)];
            P[sym9(3 + a, 6 + x)] = P[sym9(3 + a, 6 + x)] + w_e;
        }
    }
    // Velocity-velocity, with the new velocity-attitude rows.
    NAV_UNROLL(3)
    for (int a = 0; a < 3; a++) {
        const precision ve_new[3] = {P[sym9(3 + a, 6)], P[sym9(3 + a, 7)], P[sym9(3 + a, 8)]};
        NAV_UNROLL(3)
        for (int b = a; b < 3; b++) {
            precision vv = P[sym9(3 + a, 3 + b)] + w_v[a][b] + times_dst(ve_new, b);
            if (a == b) {
                vv += dt2_sigma2_acc;
            }
            P[sym9(3 + a, 3 + b)] = vv;
        }
    }
    // Attitude-attitude.
    NAV_UNROLL(3)
    for (int a = 0; a < 3; a++) {
        P[sym9(6 + a, 6 + a)] += dt2_sigma2_gyro;
    }
}
void time_update(void) { time_update_inline(); }

// ---------------------------------------------------------------------------------------------
// Zero-velocity update: z = 0 = velocity + noise, H = [0 I 0], R = diag(sigma_velocity^2).

// K = P H' (H P H' + R)^-1: only the velocity columns of P are needed.
static NAV_ALWAYS_INLINE void gain_matrix_inline(void) {
    mat3sym Re;
    mat3sym invRe;
    innovation_cov_inline(Re, cov_vector);
    invmat3sys_inline(invRe, Re);
    NAV_UNROLL(9)
    for (int i = 0; i < 9; i++) {
        NAV_UNROLL(3)
        for (int j = 0; j < 3; j++) {
            kalman_gain[3 * i + j] = cov_vector[sym9(i, 3)] * invRe[sym3(0, j)] +
                                     cov_vector[sym9(i, 4)] * invRe[sym3(1, j)] +
                                     cov_vector[sym9(i, 5)] * invRe[sym3(2, j)];
        }
    }
}
void gain_matrix(void) { gain_matrix_inline(); }

// The error estimate is K (z - H x) = -K v. Position and velocity take it directly; the attitude
// takes it as a small rotation (I + [delta x]) applied on the navigation side, where delta is the
// negated attitude-error estimate K v.
static NAV_ALWAYS_INLINE void correct_navigation_states_inline(void) {
    const precision v0 = velocity[0], v1 = velocity[1], v2 = velocity[2];
    const precision *K = kalman_gain;

    NAV_UNROLL(3)
    for (int i = 0; i < 3; i++) {
        position[i] = ((position[i] - v0 * K[3 * i]) - v1 * K[3 * i + 1]) - v2 * K[3 * i + 2];
    }
    vec3 velocity_tmp;
    const vec3 v = {v0, v1, v2};
    NAV_UNROLL(3)
    for (int i = 0; i < 3; i++) {
        const int r = 3 * (3 + i);
        velocity_tmp[i] = ((v[i] - v0 * K[r]) - v1 * K[r + 1]) - v2 * K[r + 2];
    }
    const precision delta_roll = K[18] * v0 + K[19] * v1 + K[20] * v2;
    const precision delta_pitch = K[21] * v0 + K[22] * v1 + K[23] * v2;
    const precision delta_yaw = K[24] * v0 + K[25] * v1 + K[26] * v2;

    NAV_UNROLL(3)
    for (int i = 0; i < 3; i++) {
        velocity[i] = velocity_tmp[i];
    }

    // new_rotmat = (I + D) Rb2t, D = [delta x]; not re-orthonormalised (rotation2quat normalises).
    mat3 new_rotmat;
    NAV_UNROLL(3)
    for (int c = 0; c < 3; c++) {
        const precision r0 = Rb2t[c], r1 = Rb2t[3 + c], r2 = Rb2t[6 + c];
        new_rotmat[c] = r0 - delta_yaw * r1 + delta_pitch * r2;
        new_rotmat[3 + c] = delta_yaw * r0 + r1 - delta_roll * r2;
        new_rotmat[6 + c] = -delta_pitch * r0 + delta_roll * r1 + r2;
    }
    rotation2quat_inline(quaternions, new_rotmat);
}
void correct_navigation_states(void) { correct_navigation_states_inline(); }

// P <- (I - K H) P on the upper triangle; the gain row comes from the row index of the element.
// Element (i, j) reads only itself and the velocity rows P(3..5, j), so those are taken into locals
// first and every element is then replaced in place, row by row (each row of the packed triangle is
// contiguous), with the same operations in the same order as a separate result matrix would need.
static NAV_ALWAYS_INLINE void measurement_update_inline(void) {
    precision *P = cov_vector;
    const precision *K = kalman_gain;
    precision V[3][9];
    NAV_UNROLL(3)
    for (int k = 0; k < 3; k++) {
        NAV_UNROLL(9)
        for (int j = 0; j < 9; j++) {
            V[k][j] = P[sym9(3 + k, j)];
        }
    }
    NAV_UNROLL(9)
    for (int i = 0; i < 9; i++) {
        const precision k0 = K[3 * i], k1 = K[3 * i + 1], k2 = K[3 * i + 2];
        NAV_UNROLL(9)
        for (int j = i; j < 9; j++) {
            P[sym9(i, j)] = ((P[sym9(i, j)] - V[0][j] * k0) - V[1][j] * k1) - V[2][j] * k2;
        }
        // One row at a time: loads of later rows hoisted above this row's stores would spill.
        __asm__ volatile("" ::: "memory");
    }
}
void measurement_update(void) { measurement_update_inline(); }

static NAV_ALWAYS_INLINE void zupt_update_inline(void) {
    if (zupt) {
        gain_matrix_inline();
        correct_navigation_states_inline();
        measurement_update_inline();
    }
}
void zupt_update(void) { zupt_update_inline(); }

// ---------------------------------------------------------------------------------------------
// Sample ring of W = detector_Window_size slots. The navigation equations get the sample floor(W/2)
// older than the newest, so each detector decision is taken over a window centred on the sample
// being integrated.
static NAV_ALWAYS_INLINE void update_imu_data_buffers_inline(void) {
    const uint8_t window = detector_Window_size;
    const uint8_t i = in_data_buffer_index;

    acc_buffer_x_axis[i] = accelerations_in[0];
    acc_buffer_y_axis[i] = accelerations_in[1];
    acc_buffer_z_axis[i] = accelerations_in[2];
    gyro_buffer_x_axis[i] = angular_rates_in[0];
    gyro_buffer_y_axis[i] = angular_rates_in[1];
    gyro_buffer_z_axis[i] = angular_rates_in[2];

    int16_t out_data_buffer_index = (int16_t)(i - window / 2);
    if (out_data_buffer_index < 0) {
        out_data_buffer_index = (int16_t)(out_data_buffer_index + window);
    }
    const int o = out_data_buffer_index;
    accelerations_out[0] = acc_buffer_x_axis[o];
    accelerations_out[1] = acc_buffer_y_axis[o];
    accelerations_out[2] = acc_buffer_z_axis[o];
    angular_rates_out[0] = gyro_buffer_x_axis[o];
    angular_rates_out[1] = gyro_buffer_y_axis[o];
    angular_rates_out[2] = gyro_buffer_z_axis[o];

    // When the window was lowered below the index, the 8-bit index counts on to 255 and wraps.
    if ((int)i == (int)window - 1) {
        in_data_buffer_index = 0;
    } else {
        in_data_buffer_index = (uint8_t)(i + 1);
    }
}
void update_imu_data_buffers(void) { update_imu_data_buffers_inline(); }

// Statistic: window mean of |a_k - g m/|m||^2 / sa^2 + |w_k|^2 / sg^2 (the accelerometer deviation
// from gravity along the window's mean direction plus the rate, each in units of its noise
// variance). Below the threshold the sensor is taken to stand still; NaN compares false.
static NAV_ALWAYS_INLINE void ZUPT_detector_inline(void) {
    const uint8_t window = detector_Window_size;
    const precision w = (precision)window;

    vec3 mean = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < window; k++) {
        mean[0] += acc_buffer_x_axis[k];
        mean[1] += acc_buffer_y_axis[k];
        mean[2] += acc_buffer_z_axis[k];
    }
    mean[0] /= w;
    mean[1] /= w;
    mean[2] /= w;

    const precision mean_norm = root_single(vecnorm2_inline(mean, 3));
    const vec3 n = {(mean[0] * g) / mean_norm, (mean[1] * g) / mean_norm,
                    (mean[2] * g) / mean_norm};
    const precision sigma2_acc = sigma_acc_det * sigma_acc_det;
    const precision sigma2_gyro = sigma_gyro_det * sigma_gyro_det;

    precision T = 0.0f;
    for (int k = 0; k < window; k++) {
        const vec3 d = {acc_buffer_x_axis[k] - n[0], acc_buffer_y_axis[k] - n[1],
                        acc_buffer_z_axis[k] - n[2]};
        T = vecnorm2_inline(d, 3) / sigma2_acc + T;
        const vec3 rate = {gyro_buffer_x_axis[k], gyro_buffer_y_axis[k], gyro_buffer_z_axis[k]};
        T = vecnorm2_inline(rate, 3) / sigma2_gyro + T;
    }
    Test_statistics = T / w;
    zupt = Test_statistics < detector_threshold;
}
void ZUPT_detector(void) { ZUPT_detector_inline(); }

// One navigation step: the five operations in their order, expanded into one function (no calls,
// callee-saved registers saved once).
void navigation_step(void) {
    update_imu_data_buffers_inline();
    strapdown_mechanisation_equations_inline();
    time_update_inline();
    ZUPT_detector_inline();
    zupt_update_inline();
}

// ---------------------------------------------------------------------------------------------
// Initial alignment over N stationary samples: at rest the accelerometer reads the reaction to
// gravity, (g sin(pitch), -g cos(pitch) sin(roll), -g cos(pitch) cos(roll)) in the body frame,
// which gives roll and pitch; the heading is the setting. A setting of 0 samples counts as 1.
unsigned char initialize_navigation_algorithm(void) {
    const uint8_t n_samples =
        nr_of_inital_alignment_samples == 0 ? (uint8_t)1 : nr_of_inital_alignment_samples;

    if (initialize_sample_ctr == 0) {
        acceleration_mean[0] = 0.0f;
        acceleration_mean[1] = 0.0f;
        acceleration_mean[2] = 0.0f;
    }
    if (initialize_sample_ctr < n_samples) {
        acceleration_mean[0] += accelerations_in[0];
        acceleration_mean[1] += accelerations_in[1];
        acceleration_mean[2] += accelerations_in[2];
        initialize_sample_ctr++;
    }
    if (initialize_sample_ctr != n_samples) {
        return 0;
    }

    const precision count = (precision)n_samples;
    acceleration_mean[0] /= count;
    acceleration_mean[1] /= count;
    acceleration_mean[2] /= count;
    const precision mx = acceleration_mean[0];
    const precision my = acceleration_mean[1];
    const precision mz = acceleration_mean[2];

    vec3 initial_attitude;
    initial_attitude[0] = (precision)atan2(-(double)my, -(double)mz);
    initial_attitude[1] = (precision)atan2((double)mx, sqrt((double)(mz * mz + my * my)));
    initial_attitude[2] = initial_heading;

    mat3 initial_rotmat;
    euler2rotation_inline(initial_rotmat, initial_attitude);
    rotation2quat_inline(quaternions, initial_rotmat);

    for (int i = 0; i < 3; i++) {
        velocity[i] = 0.0f;
        position[i] = initial_pos[i];
    }

    gravity();

    static const int kDiagonal[9] = {0, 9, 17, 24, 30, 35, 39, 42, 44};
    for (int i = 0; i < 3; i++) {
        cov_vector[kDiagonal[i]] = sigma_initial_position[i] * sigma_initial_position[i];
        cov_vector[kDiagonal[3 + i]] = sigma_initial_velocity[i] * sigma_initial_velocity[i];
        cov_vector[kDiagonal[6 + i]] = sigma_initial_attitude[i] * sigma_initial_attitude[i];
    }

    initialize_sample_ctr = 0;
    initialize_flag = false;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Accelerometer calibration: still in several orientations, running mean and mean square per axis
// and orientation; an orientation whose variance stays below the threshold on every axis is
// accepted.
void calibrate_accelerometers(void) {
    const uint8_t o = orientation_ctr;
    if (sample_ctr < nr_of_calibration_samples) {
        const precision n1 = (precision)(sample_ctr + 1);
        const precision w = (precision)sample_ctr / n1;
        for (int j = 0; j < 3; j++) {
            const precision a = accelerations_in[j];
            acceleration_mean_matrix[j][o] = a / n1 + acceleration_mean_matrix[j][o] * w;
            acceleration_second_moment[j] = a * a / n1 + acceleration_second_moment[j] * w;
        }
        sample_ctr++;
    }
    if (sample_ctr != nr_of_calibration_samples) {
        return;
    }

    sample_ctr = 0;
    vec3 acceleration_variance;
    for (int j = 0; j < 3; j++) {
        acceleration_variance[j] = acceleration_second_moment[j] -
                                   acceleration_mean_matrix[j][o] * acceleration_mean_matrix[j][o];
    }
    // Written so that a NaN variance rejects the orientation.
    if (acceleration_variance[0] < acceleration_variance_threshold &&
        acceleration_variance[1] < acceleration_variance_threshold &&
        acceleration_variance[2] < acceleration_variance_threshold) {
        if (o == nr_of_calibration_orientations - 1) {
            estimate_accelerometer_biases();
            acc_calibration_finished_flag = true;
            orientation_ctr = 0;
        } else {
            new_orientation_flag = true;
            orientation_ctr = (uint8_t)(o + 1);
        }
    } else {
        error_signal = 2;
    }
}

// Fixed-point iteration for the bias b that gives every corrected mean m_i - b the length g:
//   b <- mean_i (m_i - g (m_i - b) / |m_i - b|), from b = 0, 30 times.
void estimate_accelerometer_biases(void) {
    gravity();
    const uint8_t orientations = nr_of_calibration_orientations;

    // Every axis should have been within 10 degrees of vertical in some orientation.
    uint8_t orientation_check = 0;
    const double vertical_bound = cos((double)(PI / 18.0f)) * (double)g;
    for (int i = 0; i < orientations; i++) {
        vec3 tmp1 = {fabsf(acceleration_mean_matrix[0][i]), fabsf(acceleration_mean_matrix[1][i]),
                     fabsf(acceleration_mean_matrix[2][i])};
        precision maximum_value;
        uint8_t index;
        max_value(&maximum_value, &index, tmp1);
        if ((double)maximum_value - vertical_bound > 0.0) {
            orientation_check = (uint8_t)(orientation_check | (1u << index));
        }
    }
    if (orientation_check != 7) {
        error_signal = 3;
    }

    accelerometer_biases[0] = 0.0f;
    accelerometer_biases[1] = 0.0f;
    accelerometer_biases[2] = 0.0f;
    for (int itr_ctr = 0; itr_ctr < 30; itr_ctr++) {
        vec3 tmp1 = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < orientations; i++) {
            vec3 tmp2;
            for (int j = 0; j < 3; j++) {
                tmp2[j] = acceleration_mean_matrix[j][i] - accelerometer_biases[j];
            }
            const precision tmp3 = root_single(vecnorm2_inline(tmp2, 3));
            for (int j = 0; j < 3; j++) {
                tmp1[j] = (acceleration_mean_matrix[j][i] + tmp1[j]) - (tmp2[j] / tmp3) * g;
            }
        }
        for (int j = 0; j < 3; j++) {
            accelerometer_biases[j] = tmp1[j] / (precision)orientations;
        }
    }
}

// Largest of three values and its position; of equal values the lowest position wins.
void max_value(precision *max_v, uint8_t *index, precision *arg_vec) {
    *max_v = arg_vec[0];
    *index = 0;
    for (uint8_t k = 1; k < 3; k++) {
        if (arg_vec[k] > *max_v) {
            *max_v = arg_vec[k];
            *index = k;
        }
    }
}

// ---------------------------------------------------------------------------------------------
#if defined(VOREL_HOST)
template <typename T, int N>
static void fill(T (&array)[N], T value) {
    for (int k = 0; k < N; k++) {
        array[k] = value;
    }
}

void nav_reset_for_test(void) {
    dt = 0.005f;
    latitude = 13.0f;
    altitude = 920.0f;
    g = 9.78294f;
    nr_of_inital_alignment_samples = kAlignmentSamples;
    initial_heading = 0.0f;
    fill(initial_pos, 0.0f);
    fill(sigma_initial_position, 1e-5f);
    fill(sigma_initial_velocity, 0.01f);
    fill(sigma_initial_attitude, 0.00174f);
    sigma_acceleration = 0.7f;
    sigma_gyroscope = 0.005235988f;
    fill(sigma_velocity, 0.1f);
    sigma_acc_det = 0.035f;
    sigma_gyro_det = 0.006f;
    detector_Window_size = kDetectorWindow;
    detector_threshold = 50000.0f;
    acceleration_variance_threshold = 0.002f;
    nr_of_calibration_samples = kCalibrationSamples;
    nr_of_calibration_orientations = kCalibrationOrientations;

    fill(accelerations_in, 0.0f);
    fill(angular_rates_in, 0.0f);
    fill(accelerations_out, 0.0f);
    fill(angular_rates_out, 0.0f);
    fill(position, 0.0f);
    fill(velocity, 0.0f);
    fill(quaternions, 0.0f);
    fill(Rb2t, 0.0f);
    fill(cov_vector, 0.0f);
    fill(kalman_gain, 0.0f);

    initialize_flag = true;
    zupt = false;
    Test_statistics = 0.0f;
    error_signal = 0;
    new_orientation_flag = false;
    acc_calibration_finished_flag = false;
    fill(accelerometer_biases, 0.0f);

    fill(acc_buffer_x_axis, 0.0f);
    fill(acc_buffer_y_axis, 0.0f);
    fill(acc_buffer_z_axis, 0.0f);
    fill(gyro_buffer_x_axis, 0.0f);
    fill(gyro_buffer_y_axis, 0.0f);
    fill(gyro_buffer_z_axis, 0.0f);
    for (auto &row : acceleration_mean_matrix) {
        fill(row, 0.0f);
    }
    in_data_buffer_index = 0;
    initialize_sample_ctr = 0;
    fill(acceleration_mean, 0.0f);
    sample_ctr = 0;
    orientation_ctr = 0;
    fill(acceleration_second_moment, 0.0f);
}
#endif
