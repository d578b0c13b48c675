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

#include "imu_log.h"
#include "replay.h"

#if defined(REPLAY_HOST_CONSOLE)
#include "host/host_board.h"
#include "hw_ints.h"
#include "sysctl.h"
#include "uartstdio.h"
#endif

namespace {

const char kUsage[] =
    "usage: imu-replay LOG.csv [--track OUT.csv] [--summary-json FILE] [--threshold X]\n"
    "                  [--window N] [--sigma-acc X] [--sigma-gyro X] [--sigma-vel X]\n"
    "                  [--dt sample|median|SECONDS] [--resample HZ]\n"
    "                  [--truth-frame recorded|mirrored|auto]\n"
    "                  [--sweep T1,T2,... [LOG2.csv ...]]\n";

struct Options {
    std::vector<std::string> logs;
    std::string track_path;
    std::string summary_path;
    track::ReplaySettings settings;
    double resample_hz = 0;
    std::vector<double> sweep;
};

bool parseDouble(const std::string &s, double &v) {
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(v);
}

bool parseOptions(int argc, char **argv, Options &o, std::string &error) {
    for (int k = 1; k < argc; k++) {
        const std::string a = argv[k];
        auto value = [&](double &v) {
            if (k + 1 >= argc || !parseDouble(argv[k + 1], v)) {
                error = a + " needs a number";
                return false;
            }
            k++;
            return true;
        };
        if (a == "--track" || a == "--summary-json") {
            if (k + 1 >= argc) {
                error = a + " needs a file name";
                return false;
            }
            (a == "--track" ? o.track_path : o.summary_path) = argv[++k];
        } else if (a == "--threshold") {
            if (!value(o.settings.threshold)) return false;
        } else if (a == "--window") {
            double w;
            if (!value(w)) return false;
            if (w < 1 || w > 255 || w != std::floor(w)) {
                error = "--window must be 1 to 255";
                return false;
            }
            o.settings.window = (int)w;
        } else if (a == "--sigma-acc") {
            if (!value(o.settings.sigma_acc)) return false;
        } else if (a == "--sigma-gyro") {
            if (!value(o.settings.sigma_gyro)) return false;
        } else if (a == "--sigma-vel") {
            if (!value(o.settings.sigma_vel)) return false;
        } else if (a == "--resample") {
            if (!value(o.resample_hz)) return false;
        } else if (a == "--dt") {
            if (k + 1 >= argc) {
                error = "--dt needs sample, median or seconds";
                return false;
            }
            const std::string m = argv[++k];
            if (m == "sample") {
                o.settings.step_mode = track::StepMode::PerSample;
            } else if (m == "median") {
                o.settings.step_mode = track::StepMode::Median;
            } else if (parseDouble(m, o.settings.dt_s) && o.settings.dt_s > 0) {
                o.settings.step_mode = track::StepMode::Fixed;
            } else {
                error = "--dt needs sample, median or seconds";
                return false;
            }
        } else if (a == "--truth-frame") {
            using TF = track::ReplaySettings::TruthFrame;
            const std::string m = k + 1 < argc ? argv[++k] : "";
            if (m == "auto") {
                o.settings.truth_frame = TF::Auto;
            } else if (m == "recorded") {
                o.settings.truth_frame = TF::AsRecorded;
            } else if (m == "mirrored") {
                o.settings.truth_frame = TF::Mirrored;
            } else {
                error = "--truth-frame needs auto, recorded or mirrored";
                return false;
            }
        } else if (a == "--sweep") {
            if (k + 1 >= argc) {
                error = "--sweep needs a list of thresholds";
                return false;
            }
            std::stringstream list(argv[++k]);
            std::string item;
            while (std::getline(list, item, ',')) {
                double t;
                if (!parseDouble(item, t)) {
                    error = "--sweep: not a number: '" + item + "'";
                    return false;
                }
                o.sweep.push_back(t);
            }
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            o.logs.push_back(a);
        }
    }
    if (o.logs.empty()) {
        error = "no log given";
        return false;
    }
    if (o.logs.size() > 1 && o.sweep.empty()) {
        error = "several logs need --sweep";
        return false;
    }
    return true;
}

bool writeTrack(const std::string &path, const track::ReplayResult &r) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        return false;
    }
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
    return std::fclose(f) == 0;
}

bool writeSummary(const std::string &path, const track::ReplayResult &r) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        return false;
    }
    std::fprintf(f, "{\n");
    std::fprintf(f, "  \"samples\": %zu,\n", r.samples);
    std::fprintf(f, "  \"alignment_samples\": %zu,\n", r.alignment_samples);
    std::fprintf(f, "  \"dt_s\": %.7g,\n", r.dt_used_s);
    std::fprintf(f, "  \"distance_m\": %.6f,\n", r.distance_m);
    std::fprintf(f, "  \"distance_of\": \"%s\",\n", r.distance_of_truth ? "truth" : "estimate");
    std::fprintf(f, "  \"final_position\": {\"x\": %.6f, \"y\": %.6f, \"z\": %.6f},\n",
                 r.final_position.x, r.final_position.y, r.final_position.z);
    std::fprintf(f, "  \"final_error_m\": %.6f,\n", r.final_error_m);
    std::fprintf(f, "  \"error_percent_of_distance\": %.6f,\n", r.error_percent_of_distance);
    std::fprintf(f, "  \"return_to_start_m\": %.6f,\n", r.return_to_start_m);
    std::fprintf(f, "  \"zupt_fraction\": %.6f,\n", r.zupt_fraction);
    if (r.has_truth) {
        std::fprintf(f, "  \"truth_mirrored\": %s,\n", r.fit.truth_mirrored ? "true" : "false");
        std::fprintf(f, "  \"rmse_as_recorded_m\": %.6f,\n", r.rmse_as_recorded_m);
        std::fprintf(f, "  \"rmse_aligned_m\": %.6f\n", r.rmse_aligned_m);
    } else {
        std::fprintf(f, "  \"rmse_aligned_m\": null\n");
    }
    std::fprintf(f, "}\n");
    return std::fclose(f) == 0;
}

void printResult(const std::string &name, const track::ReplayResult &r) {
    std::printf("%s: %zu samples (%zu for the alignment), dt %.6f s, zupt on %.1f%% of steps\n",
                name.c_str(), r.samples, r.alignment_samples, r.dt_used_s,
                100.0 * r.zupt_fraction);
    std::printf("  distance travelled (%s): %.3f m\n",
                r.distance_of_truth ? "truth" : "estimate", r.distance_m);
    std::printf("  final position: (%.3f, %.3f, %.3f) m\n", r.final_position.x,
                r.final_position.y, r.final_position.z);
    if (r.has_truth) {
        std::printf("  final position error (displacement, heading fitted): %.3f m = %.2f%% of "
                    "distance\n",
                    r.final_error_m, r.error_percent_of_distance);
        std::printf("  return-to-start error: %.3f m\n", r.return_to_start_m);
        std::printf("  rmse_aligned_m: %.3f (fitted yaw %.1f deg%s)\n", r.rmse_aligned_m,
                    r.fit.yaw_rad * 180.0 / M_PI,
                    r.fit.truth_mirrored ? ", truth fitted mirrored (y negated)" : "");
        if (r.fit.truth_mirrored) {
            std::printf("  (against the truth as recorded, no rotation fits: %.3f m)\n",
                        r.rmse_as_recorded_m);
        }
    } else {
        std::printf("  final position error (return to start, no truth): %.3f m = %.2f%% of "
                    "distance\n",
                    r.final_error_m, r.error_percent_of_distance);
    }
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    std::string error;
    if (!parseOptions(argc, argv, o, error)) {
        std::fprintf(stderr, "imu-replay: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
#if defined(REPLAY_HOST_CONSOLE)
    // The filter reports the end of the alignment on the console; give it one to write to.
    hostReset();
    hostSetVector(INT_UART0, UARTStdioIntHandler);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART0);
    hostConnectUartPins(0);
    UARTStdioConfig(0, 115200, SysCtlClockGet());
#endif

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

    if (!o.sweep.empty()) {
        // Error per threshold and log: the aligned RMS error with truth, else the return-to-start
        // distance; the best single threshold minimises the mean over the logs.
        std::printf("threshold");
        for (const std::string &name : o.logs) {
            std::printf("  %s", name.c_str());
        }
        std::printf("  mean\n");
        double best_mean = INFINITY, best_threshold = 0;
        for (double threshold : o.sweep) {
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
    return 0;
}
