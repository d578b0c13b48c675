// Zero-velocity-aided strapdown navigation filter: settings, state and operations.
//
// All data is plain module data with external linkage; callers read and write it by name (the
// packet decoder fills accelerations_in / angular_rates_in, the main loop reads position).
// Navigation frame: local level, z down, gravity along +z. Units: m, m/s, m/s^2, rad, rad/s, s.
#pragma once

#include <stdint.h>

#include "nav_types.h"

// ---- Settings (start-up values in nav_eq.cpp; nothing changes them except gravity() for g) ----
extern precision dt;                              // s, integration step per sample (start 0.005)
extern precision latitude;                        // degree, gravity model (start 13)
extern precision altitude;                        // m, gravity model (start 920)
extern precision g;                               // m/s^2, gravity magnitude (start 9.78294)
extern uint8_t nr_of_inital_alignment_samples;    // samples averaged by the alignment (16)
extern precision initial_heading;                 // rad, yaw given at alignment (0)
extern vec3 initial_pos;                          // m, position given at alignment (0)
extern vec3 sigma_initial_position;               // m (1e-5)
extern vec3 sigma_initial_velocity;               // m/s (0.01)
extern vec3 sigma_initial_attitude;               // rad (0.00174)
extern precision sigma_acceleration;              // m/s^2, process noise (0.7)
extern precision sigma_gyroscope;                 // rad/s, process noise (0.3 deg/s)
extern vec3 sigma_velocity;                       // m/s, zero-velocity measurement (0.1)
extern precision sigma_acc_det;                   // m/s^2, detector (0.035)
extern precision sigma_gyro_det;                  // rad/s, detector (0.006)
extern volatile uint8_t detector_Window_size;     // samples in the detector window (3)
extern precision detector_threshold;              // detector statistic threshold (50000)
extern precision acceleration_variance_threshold; // (m/s^2)^2, calibration stillness (0.002)
extern uint32_t nr_of_calibration_samples;        // samples per calibration orientation (800)
extern uint8_t nr_of_calibration_orientations;    // orientations per calibration (6, at most 12)

// ---- Inputs and navigation state (all zero at start-up) ----
extern vec3 accelerations_in;    // newest specific force, body frame, m/s^2
extern vec3 angular_rates_in;    // newest angular rate, body frame, rad/s
extern vec3 accelerations_out;   // specific force of the sample at the centre of the window
extern vec3 angular_rates_out;   // angular rate of that sample
extern vec3 position;            // navigation frame, m
extern vec3 velocity;            // navigation frame, m/s
extern quat_vec quaternions;     // body to navigation, scalar last; zero until aligned
extern mat3 Rb2t;                // rotation matrix of quaternions, body to navigation
extern mat9sym cov_vector;       // error-state covariance
extern mat9by3 kalman_gain;      // gain of the latest zero-velocity update

// ---- Flags, decisions and results ----
extern bool initialize_flag;                // alignment pending or running (start true)
extern bool zupt;                           // latest detector decision
extern precision Test_statistics;           // latest detector statistic
extern uint8_t error_signal;                // 1 singular 3x3, 2 restless orientation, 3 axes
extern bool new_orientation_flag;           // calibration orientation accepted
extern bool acc_calibration_finished_flag;  // calibration done, biases valid
extern vec3 accelerometer_biases;           // m/s^2, calibration result

// ---- Gravity model ----
void gravity(void);

// ---- Helpers ----
precision vecnorm2(precision *arg_vec, uint8_t len);
void euler2rotation(precision *rotmat, const precision *euler);
void quat2rotation(precision *rotmat, const precision *q);
void rotation2quat(precision *q, const precision *rotmat);
void innovation_cov(precision *re, precision *pvec);
void invmat3sys(precision *ainv, precision *a);

// ---- Filter steps ----
void strapdown_mechanisation_equations(void);
void time_update(void);
void zupt_update(void);
void gain_matrix(void);
void correct_navigation_states(void);
void measurement_update(void);
void update_imu_data_buffers(void);
void ZUPT_detector(void);
unsigned char initialize_navigation_algorithm(void);
// update_imu_data_buffers, strapdown_mechanisation_equations, time_update, ZUPT_detector and
// zupt_update, in that order.
void navigation_step(void);

// ---- Accelerometer calibration ----
void calibrate_accelerometers(void);
void estimate_accelerometer_biases(void);
void max_value(precision *max_v, uint8_t *index, precision *arg_vec);

#if defined(VOREL_HOST)
// Host builds only: put every setting, variable and function-local state of the filter module
// back to its start-up value (unit tests and tools start each case from a fresh reset).
void nav_reset_for_test(void);
#endif
