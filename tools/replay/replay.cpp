/*
 * Feeds a recorded IMU log to the navigation filter sample by sample and turns the resulting track
 * into error figures. The filter keeps its settings, inputs and state in globals: the helpers here
 * write them, and replayLog reads position, velocity, quaternions and zupt back after each step.
 * Replays in one process must therefore run one after another. The order is fixed: reset,
 * settings, alignment, navigation steps, then figures, which use the ground truth if the log has
 * it and the return to the start otherwise.
 */
#include "replay.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "zupt/nav_eq.h"
#include "zupt/zupt.h"

namespace track {
namespace {

void applySettings(const ReplaySettings &s) {
    if (s.threshold >= 0) {
        detector_threshold = (precision)s.threshold;
    }
    // A window of 0 also keeps the start-up size, whereas 0 is a real value for the threshold and
    // the sigmas.
    if (s.window > 0) {
        detector_Window_size = (uint8_t)s.window;
    }
    if (s.sigma_acc >= 0) {
        sigma_acceleration = (precision)s.sigma_acc;
    }
    if (s.sigma_gyro >= 0) {
        sigma_gyroscope = (precision)s.sigma_gyro;
    }
    if (s.sigma_vel >= 0) {
        for (precision &v : sigma_velocity) {
            v = (precision)s.sigma_vel;
        }
    }
}

void loadInputs(const ImuSample &s) {
    for (int i = 0; i < 3; i++) {
        accelerations_in[i] = (precision)s.acc[i];
        angular_rates_in[i] = (precision)s.gyro[i];
    }
}

Point3 toPoint(const precision *v) { return Point3{v[0], v[1], v[2]}; }
Point3 toPoint(const double *v) { return Point3{v[0], v[1], v[2]}; }

}  // namespace

ReplayResult replayLog(const ImuLog &log, const ReplaySettings &settings) {
    ReplayResult r;
    r.samples = log.samples.size();
    r.has_truth = log.has_truth;

    // The settings are globals that outlive a replay, so the reset comes first: it restores the
    // start-up values that negative settings are meant to keep.
    ins_reset_for_test();
    applySettings(settings);
    const double median = medianPeriod(log);
    // Read back from the filter after the settings, so that the start-up size is used when none
    // was asked for.
    const int window = detector_Window_size;
    const size_t delay = (size_t)(window / 2);  // the step integrates the sample this far back

    startInitializeINS();
    size_t k = 0;
    for (; k < log.samples.size(); k++) {
        loadInputs(log.samples[k]);
        if (initializeINS() != 0) {
            // The break skips the loop's own increment, yet this sample has been used: alignment
            // ending at index 19 gives 20 alignment samples. If it never ends, k reaches the log's
            // size and no step runs.
            k++;
            break;
        }
    }
    r.alignment_samples = k;

    std::vector<double> dts;
    size_t zupt_steps = 0;
    for (; k < log.samples.size(); k++) {
        double step = settings.dt_s;
        if (settings.step_mode == StepMode::Median) {
            step = median;
        } else if (settings.step_mode == StepMode::PerSample) {
            // The first navigation step spans the gap from the last alignment sample.
            step = k > 0 ? log.samples[k].t - log.samples[k - 1].t : median;
        }
        dt = (precision)step;
        dts.push_back(step);
        loadInputs(log.samples[k]);
        runZuptUpdate();

        // The output belongs to the middle of the detector window, so its time and truth come from
        // there: with a window of 5, the step at k = 20 is paired with sample 18. Indices before
        // the log's start fall back to sample 0.
        const ImuSample &centre = log.samples[k >= delay ? k - delay : 0];
        TrackPoint p;
        p.t = centre.t;
        p.position = toPoint(position);
        p.velocity = toPoint(velocity);
        for (int i = 0; i < 4; i++) {
            p.quaternion[i] = quaternions[i];
        }
        p.zupt = zupt;
        zupt_steps += zupt ? 1 : 0;
        p.has_truth = log.has_truth;
        p.truth = toPoint(centre.truth);
        r.track.push_back(p);
    }

    if (!dts.empty()) {
        // Takes the upper of the two middle values when the count is even, and reorders dts, which
        // is not needed afterwards.
        std::nth_element(dts.begin(), dts.begin() + dts.size() / 2, dts.end());
        r.dt_used_s = dts[dts.size() / 2];
    }
    // Everything below divides by the track's size or takes its first and last points.
    if (r.track.empty()) {
        return r;
    }
    r.zupt_fraction = (double)zupt_steps / (double)r.track.size();

    std::vector<Point3> est, truth;
    for (const TrackPoint &p : r.track) {
        est.push_back(p.position);
        truth.push_back(p.truth);
    }
    r.final_position = est.back();
    for (const Point3 &p : est) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            r.diverged = true;  // figures of a NaN track mean nothing; they stay NaN
            r.distance_m = r.final_error_m = r.return_to_start_m = r.rmse_aligned_m = NAN;
            r.error_percent_of_distance = NAN;
            return r;
        }
    }
    r.return_to_start_m = distance(est.back(), est.front());
    r.return_to_start = split(Point3{est.back().x - est.front().x, est.back().y - est.front().y,
                                     est.back().z - est.front().z});
    if (log.has_truth) {
        using TF = ReplaySettings::TruthFrame;
        // Fitted whatever frame was chosen, so the result can always show the error against the
        // unchanged truth.
        const VerticalFit as_recorded = fitAboutVertical(est, truth, false);
        r.rmse_as_recorded_m = as_recorded.rmse_m;
        if (settings.truth_frame == TF::AsRecorded) {
            r.fit = as_recorded;
        } else if (settings.truth_frame == TF::Mirrored) {
            r.fit = fitAboutVertical(est, truth, true);
        } else {
            r.fit = fitAboutVerticalEitherHandedness(est, truth);
        }
        r.rmse_aligned_m = r.fit.rmse_m;
        // The figures must see the truth in the handedness of the fit. This flips the local copy;
        // the points in r.track keep the truth as recorded.
        if (r.fit.truth_mirrored) {
            for (Point3 &p : truth) {
                p.y = -p.y;
            }
        }
        const TrackFigures f = trackFigures(est, truth, r.fit);
        r.distance_m = f.distance_m;
        r.distance_3d_m = f.distance_3d_m;
        r.distance_of_truth = true;
        r.final_error = f.final_error;
        r.final_error_m = f.final_error.total_m;
        r.closed = f.closed;
        r.error_percent_of_distance = f.percent;
    } else {
        // Without truth the walks are taken to end where they start.
        r.distance_m = horizontalPathLength(est);
        r.distance_3d_m = pathLength(est);
        r.final_error = r.return_to_start;
        r.final_error_m = r.return_to_start_m;
        r.closed = true;
        // Only the horizontal part counts: ending 0.5 m away after 100 m gives 0.5 percent. A
        // track with no horizontal movement gives NaN instead of a division by zero.
        r.error_percent_of_distance =
            r.distance_m > 0 ? 100.0 * r.final_error.horizontal_m / r.distance_m : NAN;
    }
    return r;
}

}  // namespace track
