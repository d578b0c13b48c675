// track-report: compares an estimated track with its ground truth, as the firmware's track comes
// out of board-sim (the probe's samples of `position` beside the sensor model's truth).
//
//   track-report TRACK.csv [--est px,py,pz] [--truth truth_x,truth_y,truth_z]
//                [--summary-json FILE] [--fitted-csv FILE] [--truth-frame recorded|mirrored|auto]
//
// Rows whose truth is empty (the probe samples before the motion starts) are skipped; an estimate
// that is not finite on any row is a diverged filter and fails the report (exit status 1), as
// does a file the shared CSV reader refuses. Figures (track_metrics.h), all independent of the
// filter's initial heading, distances horizontal:
//   distance_m                 horizontal path length of the truth (distance_3d_m: 3-D)
//   final_error_m              |R (e_end - e_0) - (t_end - t_0)| with the fitted yaw R, also as
//                              final_error_horizontal_m and final_error_vertical_m
//   error_percent_of_distance  final_error_horizontal_m / distance_m * 100
//   return_to_start_m          |e_end - e_0| (and its parts), on a closed course only
//   rmse_aligned_m             RMS 3-D error after the best rotation about the vertical and
//                              translation of the estimate onto the truth
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_values.h"
#include "numeric_csv.h"
#include "track_metrics.h"

namespace {

const char kTool[] = "track-report";

// Three comma-separated column names.
CLI::Validator threeNames() {
    return CLI::Validator(
        [](std::string &v) -> std::string {
            size_t a = v.find(','), b = a == std::string::npos ? a : v.find(',', a + 1);
            bool ok = a != std::string::npos && b != std::string::npos && v.find(',', b + 1) == std::string::npos &&
                      a > 0 && b > a + 1 && b + 1 < v.size();
            return ok ? "" : "'" + v + "': expected three column names X,Y,Z";
        },
        "");
}

std::vector<std::string> splitThree(const std::string &v) {
    size_t a = v.find(','), b = v.find(',', a + 1);
    return {v.substr(0, a), v.substr(a + 1, b - a - 1), v.substr(b + 1)};
}

nlohmann::ordered_json splitJson(const track::Split &s) {
    return {{"total_m", s.total_m}, {"horizontal_m", s.horizontal_m}, {"vertical_m", s.vertical_m}};
}

} // namespace

int main(int argc, char **argv) {
    std::string path, summaryPath, fittedPath, truthFrame = "recorded";
    std::string estText = "px,py,pz", truthText = "truth_x,truth_y,truth_z";
    CLI::App app("Compares an estimated track with its ground truth (figures independent of the\n"
                 "filter's initial heading; distances horizontal).",
                 kTool);
    cli::setUp(app, 30);
    app.add_option("TRACK", path, "CSV with a header: the estimate and truth columns, time in t or time_s")
        ->type_name("")->required()->check(cli::existingFile());
    app.add_option("--est", estText, "estimate columns (default px,py,pz)")->type_name("X,Y,Z")->check(threeNames());
    app.add_option("--truth", truthText, "truth columns (default truth_x,truth_y,truth_z)")
        ->type_name("X,Y,Z")->check(threeNames());
    app.add_option("--summary-json", summaryPath, "the figures as JSON")->type_name("FILE");
    app.add_option("--fitted-csv", fittedPath,
                   "t, the fitted estimate, the truth and the horizontal error\nper row")
        ->type_name("FILE");
    app.add_option("--truth-frame", truthFrame,
                   "fit the truth as recorded (default), with y negated\n"
                   "(mirrored: a left-handed truth), or whichever fits better")
        ->type_name("recorded|mirrored|auto")
        ->check(CLI::IsMember({"recorded", "mirrored", "auto"}).description(""));
    app.footer("Exit status: 0 figures written, 1 a refused track or a diverged estimate, 2 usage.");
    cli::parse(app, argc, argv);

    const std::vector<std::string> estCols = splitThree(estText), truthCols = splitThree(truthText);
    std::vector<csv::Column> wanted;
    for (const std::string &c : estCols) wanted.push_back({c, false, false, true});
    for (const std::string &c : truthCols) wanted.push_back({c, false, true, false});
    wanted.push_back({"t", true, true, false});
    wanted.push_back({"time_s", true, true, false});
    csv::Table table;
    std::string error;
    if (!csv::readCsvFile(path, wanted, table, error)) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return 1;
    }

    std::vector<track::Point3> e, t;
    std::vector<double> times;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<double> &v = table.rows[r];
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(v[size_t(k)])) {
                std::fprintf(stderr, "%s: %s: line %zu: the estimate %s is %g: the filter diverged\n", kTool,
                             path.c_str(), table.lines[r], estCols[size_t(k)].c_str(), v[size_t(k)]);
                return 1;
            }
        }
        if (std::isnan(v[3]) || std::isnan(v[4]) || std::isnan(v[5])) continue; // before the motion
        e.push_back({v[0], v[1], v[2]});
        t.push_back({v[3], v[4], v[5]});
        times.push_back(table.has(6) ? v[6] : table.has(7) ? v[7] : NAN);
    }
    if (e.size() < 2) {
        std::fprintf(stderr, "%s: %s: fewer than two rows with estimate and truth\n", kTool, path.c_str());
        return 1;
    }

    // The truth as recorded unless asked otherwise: mirrored (y negated, for a left-handed truth
    // frame) or whichever of the two fits better.
    track::VerticalFit fit = truthFrame == "auto" ? track::fitAboutVerticalEitherHandedness(e, t)
                                                  : track::fitAboutVertical(e, t, truthFrame == "mirrored");
    std::vector<track::Point3> truthUsed = t;
    if (fit.truth_mirrored)
        for (auto &p : truthUsed) p.y = -p.y;
    const track::TrackFigures f = track::trackFigures(e, truthUsed, fit);

    std::printf("track: %zu samples, distance %.2f m (horizontal path of the truth; 3-D %.2f m)\n", e.size(),
                f.distance_m, f.distance_3d_m);
    std::printf("  final error        %.3f m horizontal", f.final_error.horizontal_m);
    if (std::isfinite(f.percent)) std::printf(" (%.2f %% of distance)", f.percent);
    std::printf(", %.3f m vertical, %.3f m 3-D\n", f.final_error.vertical_m, f.final_error.total_m);
    if (f.closed)
        std::printf("  return to start    %.3f m horizontal, %.3f m vertical, %.3f m 3-D\n",
                    f.return_to_start.horizontal_m, f.return_to_start.vertical_m, f.return_to_start.total_m);
    else
        std::printf("  return to start    - (open course: the truth ends away from its start)\n");
    std::printf("  aligned RMS error  %.3f m%s\n", fit.rmse_m, fit.truth_mirrored ? " (truth fitted mirrored, y negated)" : "");

    if (!summaryPath.empty()) {
        nlohmann::ordered_json j;
        j["samples"] = e.size();
        j["distance_m"] = f.distance_m;
        j["distance_3d_m"] = f.distance_3d_m;
        j["final_error_m"] = f.final_error.total_m;
        j["final_error_horizontal_m"] = f.final_error.horizontal_m;
        j["final_error_vertical_m"] = f.final_error.vertical_m;
        j["error_percent_of_distance"] = f.percent; // NaN (no distance) is written as null
        j["closed_course"] = f.closed;
        j["return_to_start_m"] = f.closed ? nlohmann::ordered_json(f.return_to_start.total_m) : nullptr;
        j["return_to_start"] = f.closed ? splitJson(f.return_to_start) : nullptr;
        j["rmse_aligned_m"] = fit.rmse_m;
        j["fit_yaw_rad"] = fit.yaw_rad;
        j["truth_mirrored"] = fit.truth_mirrored;
        j["final_position"] = {{"x", e.back().x}, {"y", e.back().y}, {"z", e.back().z}};
        std::ofstream js(summaryPath);
        js << j.dump(2) << "\n";
        if (!js) {
            std::fprintf(stderr, "%s: cannot write %s\n", kTool, summaryPath.c_str());
            return 1;
        }
    }
    if (!fittedPath.empty()) {
        std::ofstream out(fittedPath);
        out << "t,est_x,est_y,est_z,truth_x,truth_y,truth_z,horizontal_error_m\n";
        for (size_t k = 0; k < e.size(); ++k) {
            track::Point3 p = track::applyFit(fit, e[k]);
            char buf[256];
            std::snprintf(buf, sizeof buf, "%.6f,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f\n", times[k], p.x, p.y, p.z,
                          truthUsed[k].x, truthUsed[k].y, truthUsed[k].z,
                          std::hypot(p.x - truthUsed[k].x, p.y - truthUsed[k].y));
            out << buf;
        }
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", kTool, fittedPath.c_str());
            return 1;
        }
    }
    return 0;
}
