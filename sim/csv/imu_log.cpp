/*
 * Builds time-ordered IMU samples from the table of the shared CSV reader, and derives from them
 * the typical sample period and a copy on an even time grid. readImuLogFile() opens the file and
 * hands the stream to readImuLog(), which adds the checks specific to IMU data. The two functions
 * after them work on the increasing time stamps it enforces.
 */
#include "imu_log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "numeric_csv.h"

namespace track {

bool readImuLog(std::istream &in, ImuLog &log, std::string &error) {
    log = ImuLog();
    // The order fixes the indices used below: 0 is time, 1 to 3 acc, 4 to 6 gyro, 7 to 9 the
    // optional truth.
    const char *names[10] = {"t", "ax", "ay", "az", "gx", "gy", "gz", "px", "py", "pz"};
    std::vector<csv::Column> wanted;
    for (int k = 0; k < 10; k++) {
        csv::Column c;
        c.name = names[k];
        c.optional = k >= 7;
        wanted.push_back(c);
    }
    csv::Table table;
    if (!csv::readCsv(in, wanted, table, error)) {
        return false;
    }
    const int truth_found = int(table.has(7)) + int(table.has(8)) + int(table.has(9));
    if (truth_found != 0 && truth_found != 3) {
        error = "line 1: truth needs all of px, py, pz";
        return false;
    }
    log.has_truth = truth_found == 3;
    for (size_t r = 0; r < table.rows.size(); r++) {
        const std::vector<double> &v = table.rows[r];
        ImuSample s;
        s.t = v[0];
        for (int k = 0; k < 3; k++) {
            s.acc[k] = v[1 + k];
            s.gyro[k] = v[4 + k];
            s.truth[k] = log.has_truth ? v[7 + k] : 0.0;
        }
        // The negated test would refuse a NaN time as well. On this failure log keeps the samples
        // before the offending line.
        if (!log.samples.empty() && !(s.t > log.samples.back().t)) {
            error = "line " + std::to_string(table.lines[r]) + ": time does not increase";
            return false;
        }
        log.samples.push_back(s);
    }
    return true;
}

bool readImuLogFile(const std::string &path, ImuLog &log, std::string &error) {
    std::ifstream in;
    if (!csv::openCsvFile(path, in, error)) {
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
    // With an even count the lower middle is the largest value before mid: periods 1, 3, 2, 10
    // give 3 at mid and 2 below it, hence 2.5.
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
        // Multiplying, instead of adding period each time, keeps rounding errors from piling up
        // along the grid.
        const double t = t0 + (double)k * period;
        if (t > t1 + 1e-12) {
            break;
        }
        // j only moves forward, as t grows, and stops at the second to last sample so that j + 1
        // still exists. For samples at 0, 10 and 20 ms and t = 15 ms, j is 1 and w is 0.5.
        while (j + 2 < log.samples.size() && log.samples[j + 1].t <= t) {
            j++;
        }
        const ImuSample &a = log.samples[j];
        const ImuSample &b = log.samples[std::min(j + 1, log.samples.size() - 1)];
        const double span = b.t - a.t;
        // A single sample gives a zero span and is copied; the clamp keeps the tolerance on t1
        // from extrapolating.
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
