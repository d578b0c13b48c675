// imu-replay: feed a recorded IMU log through the firmware's navigation filter.
//
//   imu-replay LOG.csv [--track OUT.csv] [--summary-json FILE] [--threshold X] [--window N]
//              [--sigma-acc X] [--sigma-gyro X] [--sigma-vel X] [--dt sample|median|SECONDS]
//              [--resample HZ] [--truth-frame recorded|mirrored|auto]
//              [--sweep T1,T2,... [LOG2.csv ...]]
//
// The first samples align the filter (nr_of_inital_alignment_samples of them, at rest); every
// further sample is one navigation step with dt set before it.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_values.h"
#include "imu_log.h"
#include "replay.h"

#if defined(REPLAY_HOST_CONSOLE)
#include "host/host_board.h"
#include "hw_ints.h"
#include "sysctl.h"
#include "uartstdio.h"
#endif

namespace {

const char kTool[] = "imu-replay";

// An empty path means that output is not written. A resample_hz of 0 leaves the log at its own
// samples, and a non-empty sweep switches main from a single run to the threshold comparison.
struct Options {
    std::vector<std::string> logs;
    std::string track_path;
    std::string summary_path;
    track::ReplaySettings settings;
    double resample_hz = 0;
    std::vector<double> sweep;
};

// Bounds: a resampled log holds duration x rate samples (1e9 Hz took 18 GB); the filter's
// settings must be positive to mean anything.
constexpr double kMaxResampleHz = 10000.0;
// Upper limit shared by the threshold, the sigmas and each sweep value.
constexpr double kMaxSetting = 1e12;

// Most options are bound straight to the fields of o, so an option that is not given leaves the
// default already there. Validators run before the callbacks that store a value.
void parseOptions(int argc, char **argv, Options &o) {
    CLI::App app("Feeds a recorded IMU log through the firmware's navigation filter on the host.", kTool);
    cli::setUp(app, 32);
    // Required, so o.logs holds at least one name after parsing; main relies on that when it reads
    // logs[0] and when it divides by the number of logs.
    app.add_option("LOG", o.logs, "IMU log CSV: t,ax,ay,az,gx,gy,gz[,px,py,pz] (several with --sweep)")
        ->type_name("")->required()->check(cli::existingFile());
    app.add_option("--track", o.track_path, "the track, one row per step")->type_name("OUT.csv");
    app.add_option("--summary-json", o.summary_path, "the figures as JSON")->type_name("FILE");
    // In a sweep this value is replaced by each swept threshold in turn.
    app.add_option("--threshold", o.settings.threshold, "zero-velocity detector threshold, above 0 (start-up 50000)")
        ->type_name("X")->check(cli::number(0.0, kMaxSetting, true));
    app.add_option("--window", o.settings.window, "detector window in samples, 1 to 255 (start-up 3)")
        ->type_name("N")->check(cli::whole(1, 255));
    app.add_option("--sigma-acc", o.settings.sigma_acc, "accelerometer noise of the detector, above 0")
        ->type_name("X")->check(cli::number(0.0, kMaxSetting, true));
    app.add_option("--sigma-gyro", o.settings.sigma_gyro, "gyro noise of the detector, above 0")
        ->type_name("X")->check(cli::number(0.0, kMaxSetting, true));
    app.add_option("--sigma-vel", o.settings.sigma_vel, "zero-velocity measurement noise, above 0")
        ->type_name("X")->check(cli::number(0.0, kMaxSetting, true));
    // A callback is needed because one text sets two fields: "0.005" selects Fixed and stores
    // 0.005 in dt_s, while "median" changes the mode alone.
    app.add_option_function<std::string>(
           "--dt",
           [&o](const std::string &m) {
               if (m == "sample") o.settings.step_mode = track::StepMode::PerSample;
               else if (m == "median") o.settings.step_mode = track::StepMode::Median;
               else {
                   o.settings.step_mode = track::StepMode::Fixed;
                   o.settings.dt_s = std::strtod(m.c_str(), nullptr);
               }
           },
           "step length: each sample's own period (default), the\nmedian period, or fixed SECONDS (above 0 up to 1)")
        ->type_name("sample|median|SECONDS")
        ->check(CLI::Validator(
            [](std::string &m) -> std::string {
                // An empty string tells CLI11 that the value is accepted; any other text is the
                // error shown to the user.
                if (m == "sample" || m == "median") return "";
                std::string e = cli::number(0.0, 1.0, true)(m);
                return e.empty() ? "" : "expected sample, median or seconds: " + e;
            },
            ""));
    // The lower limit of 1 keeps 0 free to mean "no resampling".
    app.add_option("--resample", o.resample_hz, "interpolate the log onto HZ, 1 to 10000")
        ->type_name("HZ")->check(cli::number(1.0, kMaxResampleHz));
    app.add_option_function<std::string>(
           "--truth-frame",
           [&o](const std::string &m) {
               using TF = track::ReplaySettings::TruthFrame;
               // IsMember below lets three words through, so whatever is neither auto nor mirrored
               // here is "recorded".
               o.settings.truth_frame = m == "auto" ? TF::Auto : m == "mirrored" ? TF::Mirrored : TF::AsRecorded;
           },
           "fit the truth as recorded (default), with y negated\n(mirrored), or whichever fits better")
        ->type_name("recorded|mirrored|auto")
        ->check(CLI::IsMember({"recorded", "mirrored", "auto"}).description(""));
    // The thresholds must stay in one comma-separated word. Without allow_extra_args(false) this
    // list option would also take the words after it, so in "--sweep 1e4,5e4 b.csv" the log name
    // would be read as a third threshold.
    app.add_option("--sweep", o.sweep, "run each threshold on every log given, print the error per\nlog and the best")
        ->type_name("T1,T2,...")->delimiter(',')->allow_extra_args(false)
        ->check(cli::number(0.0, kMaxSetting, true));
    app.footer("Exit status: 0 done, 1 a refused log or a diverged estimate, 2 usage.");
    cli::parse(app, argc, argv);
    // Checked after parsing, since it depends on two options together. A single run replays
    // logs[0] alone and would silently pass over the others.
    if (o.logs.size() > 1 && o.sweep.empty()) cli::fail(kTool, "several logs need --sweep");
}

// Replaces an existing file. Returns false when the file cannot be opened or closing it reports an
// error, and main turns that into exit status 1.
bool writeTrack(const std::string &path, const track::ReplayResult &r) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        return false;
    }
    // The same has_truth flag decides the header here and the fields of each row below, so both
    // have 12 columns without truth and 15 with it. Change the two together.
    std::fprintf(f, "t,px,py,pz,vx,vy,vz,q0,q1,q2,q3,zupt%s\n",
                 r.has_truth ? ",truth_x,truth_y,truth_z" : "");
    for (const track::TrackPoint &p : r.track) {
        std::fprintf(f, "%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.7f,%.7f,%.7f,%.7f,%d", p.t,
                     p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y,
                     p.velocity.z, p.quaternion[0], p.quaternion[1], p.quaternion[2],
                     p.quaternion[3], p.zupt ? 1 : 0);
        if (r.has_truth) {
            std::fprintf(f, ",%.6f,%.6f,%.6f", p.truth.x, p.truth.y, p.truth.z);
        }
        std::fputc('\n', f);
    }
    // Rows still in the buffer are written out by fclose, so a full disk may show up only in its
    // result.
    return std::fclose(f) == 0;
}

nlohmann::ordered_json splitJson(const track::Split &p) {
    return {{"total_m", p.total_m}, {"horizontal_m", p.horizontal_m}, {"vertical_m", p.vertical_m}};
}

// Every figure through nlohmann-json: valid by construction, NaN and infinity written as null.
bool writeSummary(const std::string &path, const track::ReplayResult &r) {
    // The ordered variant keeps the keys in the order they are inserted below, so the file reads
    // in that order.
    nlohmann::ordered_json j;
    j["samples"] = r.samples;
    j["alignment_samples"] = r.alignment_samples;
    j["dt_s"] = r.dt_used_s;
    j["diverged"] = r.diverged;
    j["distance_m"] = r.distance_m;
    j["distance_3d_m"] = r.distance_3d_m;
    j["distance_of"] = r.distance_of_truth ? "truth" : "estimate";
    j["final_position"] = {{"x", r.final_position.x}, {"y", r.final_position.y}, {"z", r.final_position.z}};
    j["final_error_m"] = r.final_error_m;
    j["final_error"] = splitJson(r.final_error);
    j["error_percent_of_distance"] = r.error_percent_of_distance;
    j["closed_course"] = r.closed;
    // The key stays present on an open course, with null as its value, so a reader need not test
    // for it. The explicit conversion gives both arms of the conditional a common type.
    j["return_to_start_m"] = r.closed ? nlohmann::ordered_json(r.return_to_start_m) : nullptr;
    j["return_to_start"] = r.closed ? splitJson(r.return_to_start) : nullptr;
    j["zupt_fraction"] = r.zupt_fraction;
    // Without truth, truth_mirrored and rmse_as_recorded_m are left out, while rmse_aligned_m is
    // kept as null.
    if (r.has_truth) {
        j["truth_mirrored"] = r.fit.truth_mirrored;
        j["rmse_as_recorded_m"] = r.rmse_as_recorded_m;
        j["rmse_aligned_m"] = r.rmse_aligned_m;
    } else {
        j["rmse_aligned_m"] = nullptr;
    }
    // A path that cannot be opened puts the stream in a failed state; the output is then dropped
    // and the function returns false.
    std::ofstream out(path);
    out << j.dump(2) << "\n";
    return bool(out);
}

void printResult(const std::string &name, const track::ReplayResult &r) {
    // zupt_fraction is a share of the steps, so 0.42 is printed as 42.0%.
    std::printf("%s: %zu samples (%zu for the alignment), dt %.6f s, zupt on %.1f%% of steps\n",
                name.c_str(), r.samples, r.alignment_samples, r.dt_used_s,
                100.0 * r.zupt_fraction);
    // Only the figures on the console are suppressed; main still writes the requested files before
    // it returns 1.
    if (r.diverged) {
        std::printf("  the estimate diverged (not finite): no figures\n");
        return;
    }
    std::printf("  distance travelled (%s, horizontal): %.3f m (3-D %.3f m)\n",
                r.distance_of_truth ? "truth" : "estimate", r.distance_m, r.distance_3d_m);
    std::printf("  final position: (%.3f, %.3f, %.3f) m\n", r.final_position.x,
                r.final_position.y, r.final_position.z);
    // The percentage belongs to the horizontal error, as distance_m is horizontal too. The label
    // tells which error the fields hold, since without truth they are measured as a return to
    // start.
    std::printf("  final position error (%s): %.3f m horizontal = %.2f%% of distance, %.3f m "
                "vertical, %.3f m 3-D\n",
                r.has_truth ? "displacement, heading fitted" : "return to start, no truth",
                r.final_error.horizontal_m, r.error_percent_of_distance, r.final_error.vertical_m,
                r.final_error.total_m);
    // Without truth the line above already reports the return to start, so it is not repeated.
    if (r.has_truth) {
        if (r.closed) {
            std::printf("  return-to-start error: %.3f m horizontal, %.3f m vertical, %.3f m 3-D\n",
                        r.return_to_start.horizontal_m, r.return_to_start.vertical_m,
                        r.return_to_start.total_m);
        }
        std::printf("  rmse_aligned_m: %.3f (fitted yaw %.1f deg%s)\n", r.rmse_aligned_m,
                    r.fit.yaw_rad * 180.0 / M_PI,
                    r.fit.truth_mirrored ? ", truth fitted mirrored (y negated)" : "");
    }
}

}  // namespace

// Runs in a fixed order: options, console, loading of every log, then either the sweep or one
// replay with its reports.
int main(int argc, char **argv) {
    Options o;
    std::string error;
    parseOptions(argc, argv, o);
#if defined(REPLAY_HOST_CONSOLE)
    // The filter reports the end of the alignment on the console; give it one to write to.
    hostReset();
    hostSetVector(INT_UART0, UARTStdioIntHandler);
    // The UART needs its peripheral clock before it can be configured, and UARTStdioConfig takes
    // the system clock rate to derive the divisor for 115200 baud.
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART0);
    hostConnectUartPins(0);
    UARTStdioConfig(0, 115200, SysCtlClockGet());
#endif

    // Sized in advance so that logs[k] belongs to the name o.logs[k]. All logs are loaded before
    // the first replay, so a refused one ends the run before any figures are printed.
    std::vector<track::ImuLog> logs(o.logs.size());
    for (size_t k = 0; k < o.logs.size(); k++) {
        if (!track::readImuLogFile(o.logs[k], logs[k], error)) {
            std::fprintf(stderr, "imu-replay: %s\n", error.c_str());
            return 1;
        }
        if (o.resample_hz > 0) {
            logs[k] = track::resampleLinear(logs[k], o.resample_hz);
        }
    }

    // This branch returns on its own, so the track and summary writers further down are reached by
    // single runs only.
    if (!o.sweep.empty()) {
        // Error per threshold and log: the aligned RMS error with truth, else the return-to-start
        // distance; the best single threshold minimises the mean over the logs.
        std::printf("threshold");
        for (const std::string &name : o.logs) {
            std::printf("  %s", name.c_str());
        }
        std::printf("  mean\n");
        // Starting from infinity lets the first finite mean win. The strict comparison below keeps
        // the earlier threshold on a tie, and a NaN mean can never become the best.
        double best_mean = INFINITY, best_threshold = 0;
        for (double threshold : o.sweep) {
            // A fresh copy per threshold keeps the user's other settings and leaves o.settings
            // unchanged.
            track::ReplaySettings s = o.settings;
            s.threshold = threshold;
            double sum = 0;
            std::printf("%g", threshold);
            for (const track::ImuLog &log : logs) {
                const track::ReplayResult r = track::replayLog(log, s);
                const double e = r.has_truth ? r.rmse_aligned_m : r.final_error_m;
                sum += e;
                std::printf("  %.3f", e);
            }
            // Each log counts equally whatever its length: errors of 0.4 and 0.6 give a mean of
            // 0.5.
            const double mean = sum / (double)logs.size();
            std::printf("  %.3f\n", mean);
            if (mean < best_mean) {
                best_mean = mean;
                best_threshold = threshold;
            }
        }
        std::printf("best threshold: %g (mean error %.3f m)\n", best_threshold, best_mean);
        return 0;
    }

    const track::ReplayResult r = track::replayLog(logs[0], o.settings);
    // Must come before the reports, which would otherwise present figures for a run without a
    // single navigation step.
    if (r.track.empty()) {
        std::fprintf(stderr, "imu-replay: %s: too few samples to align and navigate\n",
                     o.logs[0].c_str());
        return 1;
    }
    printResult(o.logs[0], r);
    if (!o.track_path.empty() && !writeTrack(o.track_path, r)) {
        std::fprintf(stderr, "imu-replay: cannot write %s\n", o.track_path.c_str());
        return 1;
    }
    if (!o.summary_path.empty() && !writeSummary(o.summary_path, r)) {
        std::fprintf(stderr, "imu-replay: cannot write %s\n", o.summary_path.c_str());
        return 1;
    }
    // Tested last so that a diverged run still leaves its track and summary behind for inspection,
    // yet ends with a failing exit status.
    if (r.diverged) {
        std::fprintf(stderr, "imu-replay: %s: the estimate diverged (not finite)\n", o.logs[0].c_str());
        return 1;
    }
    return 0;
}
