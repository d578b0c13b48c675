// track-report: compares an estimated track with its ground truth, as the firmware's track comes
// out of board-sim (the probe's samples of `position` beside the sensor model's truth).
//
//   track-report TRACK.csv [--est px,py,pz] [--truth truth_x,truth_y,truth_z]
//                [--summary-json FILE] [--fitted-csv FILE] [--truth-frame recorded|mirrored|auto]
//
// Rows whose estimate or truth columns are empty or not numbers (the probe samples before the
// motion starts) are skipped. Figures, all independent of the filter's initial heading:
//   distance_m                 path length of the truth
//   final_error_m              |R (e_end - e_0) - (t_end - t_0)| with the fitted yaw R
//   error_percent_of_distance  final_error_m / distance_m * 100
//   return_to_start_m          |e_end - e_0| (a closed course ends where it starts)
//   rmse_aligned_m             RMS 3-D error after the best rotation about the vertical and
//                              translation of the estimate onto the truth
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "track_metrics.h"

namespace {

std::vector<std::string> splitCommas(const std::string &s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) {
        while (!item.empty() && (item.back() == '\r' || item.back() == ' ')) item.pop_back();
        out.push_back(item);
    }
    if (!s.empty() && s.back() == ',') out.emplace_back();
    return out;
}

bool parseNumber(const std::string &s, double &v) {
    if (s.empty()) return false;
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0' && std::isfinite(v);
}

int usage() {
    std::fprintf(stderr,
                 "usage: track-report TRACK.csv [--est px,py,pz] [--truth truth_x,truth_y,truth_z]\n"
                 "                    [--summary-json FILE] [--fitted-csv FILE] [--truth-frame recorded|mirrored|auto]\n");
    return 2;
}

std::string jsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string path = argv[1];
    std::vector<std::string> estCols = {"px", "py", "pz"};
    std::vector<std::string> truthCols = {"truth_x", "truth_y", "truth_z"};
    std::string summaryPath, fittedPath, truthFrame = "recorded";
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--est") estCols = splitCommas(v);
        else if (a == "--truth") truthCols = splitCommas(v);
        else if (a == "--summary-json") summaryPath = v;
        else if (a == "--fitted-csv") fittedPath = v;
        else if (a == "--truth-frame") truthFrame = v;
        else return usage();
    }
    if (estCols.size() != 3 || truthCols.size() != 3 || (truthFrame != "auto" && truthFrame != "recorded" && truthFrame != "mirrored"))
        return usage();

    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "track-report: cannot open %s\n", path.c_str());
        return 1;
    }
    std::string line;
    if (!std::getline(in, line)) {
        std::fprintf(stderr, "track-report: %s: line 1: empty file\n", path.c_str());
        return 1;
    }
    std::vector<std::string> header = splitCommas(line);
    auto column = [&](const std::string &name) -> int {
        for (size_t k = 0; k < header.size(); ++k)
            if (header[k] == name) return int(k);
        return -1;
    };
    int est[3], tru[3], tcol = column("t") >= 0 ? column("t") : column("time_s");
    for (int k = 0; k < 3; ++k) {
        est[k] = column(estCols[k]);
        tru[k] = column(truthCols[k]);
        if (est[k] < 0 || tru[k] < 0) {
            std::fprintf(stderr, "track-report: %s: line 1: missing column %s\n", path.c_str(),
                         (est[k] < 0 ? estCols[k] : truthCols[k]).c_str());
            return 1;
        }
    }

    std::vector<track::Point3> e, t;
    std::vector<double> times;
    while (std::getline(in, line)) {
        std::vector<std::string> f = splitCommas(line);
        double ev[3], tv[3], tt = 0;
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            ok = size_t(est[k]) < f.size() && size_t(tru[k]) < f.size() && parseNumber(f[size_t(est[k])], ev[k]) &&
                 parseNumber(f[size_t(tru[k])], tv[k]);
        }
        if (!ok) continue;
        if (tcol >= 0 && size_t(tcol) < f.size()) parseNumber(f[size_t(tcol)], tt);
        e.push_back({ev[0], ev[1], ev[2]});
        t.push_back({tv[0], tv[1], tv[2]});
        times.push_back(tt);
    }
    if (e.size() < 2) {
        std::fprintf(stderr, "track-report: %s: fewer than two rows with estimate and truth\n", path.c_str());
        return 1;
    }

    // The truth as recorded unless asked otherwise: mirrored (y negated, for a left-handed truth
    // frame) or whichever of the two fits better.
    track::VerticalFit fit = truthFrame == "auto" ? track::fitAboutVerticalEitherHandedness(e, t)
                                                  : track::fitAboutVertical(e, t, truthFrame == "mirrored");
    std::vector<track::Point3> truthUsed = t;
    if (fit.truth_mirrored)
        for (auto &p : truthUsed) p.y = -p.y;

    const double distance = track::pathLength(truthUsed);
    // Displacement error with the fitted heading: the translation of the fit drops out.
    track::Point3 dE{e.back().x - e.front().x, e.back().y - e.front().y, e.back().z - e.front().z};
    const double c = std::cos(fit.yaw_rad), s = std::sin(fit.yaw_rad);
    track::Point3 dER{c * dE.x - s * dE.y, s * dE.x + c * dE.y, dE.z};
    track::Point3 dT{truthUsed.back().x - truthUsed.front().x, truthUsed.back().y - truthUsed.front().y,
                     truthUsed.back().z - truthUsed.front().z};
    const double finalError = track::distance(dER, dT);
    const double returnToStart = track::distance(e.back(), e.front());
    const double percent = distance > 0 ? finalError / distance * 100.0 : NAN;

    std::printf("track: %zu samples, distance %.2f m (truth)\n", e.size(), distance);
    std::printf("  final error        %.3f m (%.2f %% of distance)\n", finalError, percent);
    std::printf("  return to start    %.3f m\n", returnToStart);
    std::printf("  aligned RMS error  %.3f m%s\n", fit.rmse_m,
                fit.truth_mirrored ? " (truth fitted mirrored, y negated)" : "");

    if (!summaryPath.empty()) {
        std::ofstream js(summaryPath);
        js << "{\n  \"samples\": " << e.size() << ",\n  \"distance_m\": " << jsonNumber(distance)
           << ",\n  \"final_error_m\": " << jsonNumber(finalError)
           << ",\n  \"error_percent_of_distance\": " << jsonNumber(percent)
           << ",\n  \"return_to_start_m\": " << jsonNumber(returnToStart)
           << ",\n  \"rmse_aligned_m\": " << jsonNumber(fit.rmse_m)
           << ",\n  \"fit_yaw_rad\": " << jsonNumber(fit.yaw_rad)
           << ",\n  \"truth_mirrored\": " << (fit.truth_mirrored ? "true" : "false")
           << ",\n  \"final_position\": {\"x\": " << jsonNumber(e.back().x) << ", \"y\": " << jsonNumber(e.back().y)
           << ", \"z\": " << jsonNumber(e.back().z) << "}\n}\n";
    }
    if (!fittedPath.empty()) {
        std::ofstream out(fittedPath);
        out << "t,est_x,est_y,est_z,truth_x,truth_y,truth_z\n";
        for (size_t k = 0; k < e.size(); ++k) {
            track::Point3 p = track::applyFit(fit, e[k]);
            char buf[256];
            std::snprintf(buf, sizeof buf, "%.6f,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f\n", times[k], p.x, p.y, p.z,
                          truthUsed[k].x, truthUsed[k].y, truthUsed[k].z);
            out << buf;
        }
    }
    return 0;
}
