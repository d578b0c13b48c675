#include "imu_log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace track {
namespace {

std::vector<std::string> splitFields(const std::string &line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream stream(line);
    while (std::getline(stream, field, ',')) {
        fields.push_back(field);
    }
    if (!line.empty() && line.back() == ',') {
        fields.push_back("");
    }
    return fields;
}

std::string trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool parseNumber(const std::string &text, double &value) {
    const std::string s = trim(text);
    if (s.empty()) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    value = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && errno != ERANGE && std::isfinite(value);
}

std::string lineError(size_t line, const std::string &what) {
    return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

bool readImuLog(std::istream &in, ImuLog &log, std::string &error) {
    log = ImuLog();
    std::string line;
    size_t line_no = 0;
    if (!std::getline(in, line)) {
        error = lineError(1, "empty file, expected a header line");
        return false;
    }
    line_no = 1;

    const char *required[7] = {"t", "ax", "ay", "az", "gx", "gy", "gz"};
    const char *truth_names[3] = {"px", "py", "pz"};
    const std::vector<std::string> header = splitFields(line);
    auto column = [&header](const char *name) {
        for (size_t k = 0; k < header.size(); k++) {
            if (trim(header[k]) == name) {
                return (int)k;
            }
        }
        return -1;
    };
    int index[7];
    for (int k = 0; k < 7; k++) {
        index[k] = column(required[k]);
        if (index[k] < 0) {
            error = lineError(1, std::string("missing column '") + required[k] + "'");
            return false;
        }
    }
    int truth_index[3];
    int truth_found = 0;
    for (int k = 0; k < 3; k++) {
        truth_index[k] = column(truth_names[k]);
        truth_found += truth_index[k] >= 0 ? 1 : 0;
    }
    if (truth_found != 0 && truth_found != 3) {
        error = lineError(1, "truth needs all of px, py, pz");
        return false;
    }
    log.has_truth = truth_found == 3;

    while (std::getline(in, line)) {
        line_no++;
        if (trim(line).empty()) {
            continue;
        }
        const std::vector<std::string> fields = splitFields(line);
        if (fields.size() < header.size()) {
            error = lineError(line_no, "expected " + std::to_string(header.size()) +
                                           " fields, found " + std::to_string(fields.size()));
            return false;
        }
        ImuSample s;
        double *targets[7] = {&s.t,       &s.acc[0],  &s.acc[1], &s.acc[2],
                              &s.gyro[0], &s.gyro[1], &s.gyro[2]};
        for (int k = 0; k < 7; k++) {
            if (!parseNumber(fields[index[k]], *targets[k])) {
                error = lineError(line_no, std::string("column '") + required[k] +
                                               "' is not a number: '" + trim(fields[index[k]]) +
                                               "'");
                return false;
            }
        }
        if (log.has_truth) {
            for (int k = 0; k < 3; k++) {
                if (!parseNumber(fields[truth_index[k]], s.truth[k])) {
                    error = lineError(line_no, std::string("column '") + truth_names[k] +
                                                   "' is not a number: '" +
                                                   trim(fields[truth_index[k]]) + "'");
                    return false;
                }
            }
        }
        if (!log.samples.empty() && !(s.t > log.samples.back().t)) {
            error = lineError(line_no, "time does not increase");
            return false;
        }
        log.samples.push_back(s);
    }
    if (log.samples.empty()) {
        error = lineError(line_no + 1, "no samples after the header");
        return false;
    }
    return true;
}

bool readImuLogFile(const std::string &path, ImuLog &log, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    if (!readImuLog(in, log, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

double medianPeriod(const ImuLog &log) {
    if (log.samples.size() < 2) {
        return 0.0;
    }
    std::vector<double> periods;
    periods.reserve(log.samples.size() - 1);
    for (size_t k = 1; k < log.samples.size(); k++) {
        periods.push_back(log.samples[k].t - log.samples[k - 1].t);
    }
    const size_t mid = periods.size() / 2;
    std::nth_element(periods.begin(), periods.begin() + mid, periods.end());
    double median = periods[mid];
    if (periods.size() % 2 == 0) {
        median = (median + *std::max_element(periods.begin(), periods.begin() + mid)) / 2.0;
    }
    return median;
}

ImuLog resampleLinear(const ImuLog &log, double rate_hz) {
    ImuLog out;
    out.has_truth = log.has_truth;
    if (log.samples.empty() || rate_hz <= 0) {
        return out;
    }
    const double t0 = log.samples.front().t;
    const double t1 = log.samples.back().t;
    const double period = 1.0 / rate_hz;
    size_t j = 0;
    for (size_t k = 0;; k++) {
        const double t = t0 + (double)k * period;
        if (t > t1 + 1e-12) {
            break;
        }
        while (j + 2 < log.samples.size() && log.samples[j + 1].t <= t) {
            j++;
        }
        const ImuSample &a = log.samples[j];
        const ImuSample &b = log.samples[std::min(j + 1, log.samples.size() - 1)];
        const double span = b.t - a.t;
        const double w = span > 0 ? std::min(std::max((t - a.t) / span, 0.0), 1.0) : 0.0;
        ImuSample s;
        s.t = t;
        for (int i = 0; i < 3; i++) {
            s.acc[i] = a.acc[i] + w * (b.acc[i] - a.acc[i]);
            s.gyro[i] = a.gyro[i] + w * (b.gyro[i] - a.gyro[i]);
            s.truth[i] = a.truth[i] + w * (b.truth[i] - a.truth[i]);
        }
        out.samples.push_back(s);
    }
    return out;
}

}  // namespace track
