/*
 * Loads a recorded IMU log into rows and answers readings at arbitrary times from them. Both
 * constructors end in finish(), which shifts the time axis to start at 0, and at() then searches
 * the rows by time. The row list is kept non-empty even when loading fails, because finish() and
 * at() use its first and last rows unconditionally.
 */
#include "csv_replay.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "imu_log.h"

namespace motion {

namespace {

void fromLog(const track::ImuLog &log, std::vector<ImuLogRow> &rows, bool &hasPosition) {
    rows.clear();
    hasPosition = log.has_truth;
    for (const track::ImuSample &s : log.samples)
        rows.push_back({s.t, {s.acc[0], s.acc[1], s.acc[2]}, {s.gyro[0], s.gyro[1], s.gyro[2]},
                        {s.truth[0], s.truth[1], s.truth[2]}});
}

} // namespace

bool parseImuLog(const std::string &text, std::vector<ImuLogRow> &rows, bool &hasPosition,
                 std::string &err) {
    std::istringstream in(text);
    track::ImuLog log;
    // On failure the caller's rows and hasPosition are left as they were.
    if (!track::readImuLog(in, log, err)) return false;
    fromLog(log, rows, hasPosition);
    return true;
}

CsvReplaySource::CsvReplaySource(const std::string &path) : name_(path) {
    track::ImuLog log;
    if (track::readImuLogFile(path, log, error_)) fromLog(log, rows_, hasPosition_);
    if (!error_.empty()) {
        // One level sample at rest: z points down, so the specific force that balances gravity is
        // negative along z.
        rows_.assign(1, ImuLogRow{0.0, {0.0, 0.0, -9.80665}, {}, {}});
        hasPosition_ = false;
    }
    finish();
}

// The rows are taken as given, without a check of their times; at() needs them in increasing
// order.
CsvReplaySource::CsvReplaySource(std::vector<ImuLogRow> rows, bool hasPosition, std::string name)
    : rows_(std::move(rows)), hasPosition_(hasPosition), name_(std::move(name)) {
    if (rows_.empty()) {
        error_ = "no samples";
        rows_.assign(1, ImuLogRow{0.0, {0.0, 0.0, -9.80665}, {}, {}});
    }
    finish();
}

void CsvReplaySource::finish() {
    // Copied first, since the loop sets the first row's own time to 0.
    double t0 = rows_.front().t;
    for (ImuLogRow &r : rows_) r.t -= t0;
}

MotionSample CsvReplaySource::at(double t) const {
    MotionSample s;
    s.t = t;
    s.truth.hasPosition = hasPosition_;
    // Finds the first row later than t, so a time that falls exactly on an inner row makes it the
    // lower neighbour with k = 0.
    auto hi = std::upper_bound(rows_.begin(), rows_.end(), t,
                               [](double v, const ImuLogRow &r) { return v < r.t; });
    if (hi == rows_.begin() || hi == rows_.end()) {
        const ImuLogRow &r = hi == rows_.begin() ? rows_.front() : rows_.back();
        s.specificForce = r.f;
        s.angularRate = r.w;
        s.truth.position = r.p;
        s.truth.hasVelocity = hasPosition_;
        return s;
    }
    const ImuLogRow &b = *hi, &a = *(hi - 1);
    // The span is positive, since a.t <= t < b.t. With rows at 0.00 and 0.02 s, t = 0.005 gives k
    // = 0.25.
    double span = b.t - a.t, k = (t - a.t) / span;
    s.specificForce = a.f + k * (b.f - a.f);
    s.angularRate = a.w + k * (b.w - a.w);
    s.truth.position = a.p + k * (b.p - a.p);
    s.truth.velocity = (1.0 / span) * (b.p - a.p);
    s.truth.hasVelocity = hasPosition_;
    return s;
}

std::string CsvReplaySource::describe() const {
    return "csv " + name_ + ": " + std::to_string(rows_.size()) + " samples, " +
           std::to_string(durationS()) + " s";
}

} // namespace motion
