// Offline replay of an IMU log through the navigation filter (the firmware's own vorel_nav code):
// the first samples align, then every further sample is one navigation step.
#pragma once

#include <string>
#include <vector>

#include "imu_log.h"
#include "track_metrics.h"

namespace track {

enum class StepMode {
    PerSample,  // dt = t[k] - t[k-1] before each step (follows the log's jitter)
    Median,     // dt = the median period of the log, fixed
    Fixed,      // dt = ReplaySettings::dt_s, fixed
};

// Filter settings the replay may change from the start-up values; a negative value keeps the
// start-up value.
struct ReplaySettings {
    StepMode step_mode = StepMode::PerSample;
    double dt_s = 0.005;
    double threshold = -1;
    int window = -1;
    double sigma_acc = -1;
    double sigma_gyro = -1;
    double sigma_vel = -1;
    // Handedness of the truth frame: as recorded (the recorded walks' truth is right-handed like
    // the navigation frame), or on request mirrored (y negated) or whichever fits better.
    enum class TruthFrame { AsRecorded, Mirrored, Auto } truth_frame = TruthFrame::AsRecorded;
};

struct TrackPoint {
    double t = 0;          // time of the sample the step integrated (the window's centre sample)
    Point3 position;       // m
    Point3 velocity;       // m/s
    float quaternion[4] = {0, 0, 0, 0};
    bool zupt = false;
    bool has_truth = false;
    Point3 truth;          // truth of that same sample
};

struct ReplayResult {
    std::vector<TrackPoint> track;
    size_t samples = 0;            // samples read from the log
    size_t alignment_samples = 0;  // of which used by the alignment
    double dt_used_s = 0;          // median of the dt values the steps used
    bool has_truth = false;
    bool diverged = false;         // the estimate became NaN or infinite; the figures are NaN
    double distance_m = 0;         // horizontal path length of the truth if there is truth, else of the estimate
    double distance_3d_m = 0;      // the same path's 3-D length
    bool distance_of_truth = false;
    Point3 final_position;
    double return_to_start_m = 0;  // |final estimate - estimate at the first step|
    Split return_to_start;         // its horizontal and vertical parts
    bool closed = false;           // the truth ends where it starts (always, without truth)
    // With truth: displacement error |R (e_end - e_0) - (t_end - t_0)| with R the fitted yaw;
    // without truth: the return-to-start distance (the walks end where they start).
    double final_error_m = 0;
    Split final_error;
    double error_percent_of_distance = 0;  // final_error.horizontal_m / distance_m * 100
    double rmse_aligned_m = 0;     // only with truth, in the handedness chosen
    double rmse_as_recorded_m = 0; // the same fit against the truth exactly as recorded
    VerticalFit fit;
    double zupt_fraction = 0;
};

// Resets the filter to its start-up state, applies the settings and replays the log.
ReplayResult replayLog(const ImuLog &log, const ReplaySettings &settings);

}  // namespace track
