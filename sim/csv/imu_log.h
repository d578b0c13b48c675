// IMU log CSV reader: a header line naming the columns, then one sample per line.
//
// Columns located by name: t (s), ax ay az (specific force, m/s^2), gx gy gz (angular rate, rad/s)
// and, optionally, the truth position px py pz (m, navigation frame, z down). Other columns are
// ignored. Time must increase strictly from line to line. The rows are read by the shared reader
// (numeric_csv.h): every field finite, as many fields as the header, at least one row.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace track {

struct ImuSample {
    double t = 0;
    double acc[3] = {0, 0, 0};
    double gyro[3] = {0, 0, 0};
    double truth[3] = {0, 0, 0};
};

struct ImuLog {
    std::vector<ImuSample> samples;
    bool has_truth = false;
};

// On failure returns false with `error` = "line N: what" (N counted from 1, the header is line 1).
bool readImuLog(std::istream &in, ImuLog &log, std::string &error);
bool readImuLogFile(const std::string &path, ImuLog &log, std::string &error);

// Median of the sample periods t[k] - t[k-1]; 0 for fewer than two samples.
double medianPeriod(const ImuLog &log);

// The log linearly interpolated onto a uniform grid of `rate_hz` from its first time stamp to its
// last (all channels, truth included).
ImuLog resampleLinear(const ImuLog &log, double rate_hz);

}  // namespace track
