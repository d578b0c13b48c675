// Replay of a recorded IMU log as a motion source.
//
// The file is CSV with a header line naming the columns: t, ax, ay, az, gx, gy, gz and optionally
// px, py, pz (any order, other columns ignored). Units: s, m/s² (specific force, body frame),
// rad/s, m (truth position, navigation frame). Time is taken relative to the first sample; the
// samples need not be evenly spaced. A reading at any time is the linear interpolation between the
// two samples around it; the truth position likewise, its velocity the slope between them. Before
// the first sample the first one holds, after the last the last one (the sensor rests).
#pragma once
#include <string>
#include <vector>

#include "motion_source.h"

namespace motion {

struct ImuLogRow {
    double t;
    Vec3 f, w, p;
};

class CsvReplaySource : public MotionSource {
public:
    // Reads and checks the file; on failure `error()` says why and the source holds one level
    // sample at rest.
    explicit CsvReplaySource(const std::string &path);
    CsvReplaySource(std::vector<ImuLogRow> rows, bool hasPosition, std::string name);

    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    MotionSample at(double t) const override;
    double durationS() const override { return rows_.empty() ? 0.0 : rows_.back().t; }
    std::string describe() const override;
    const std::vector<ImuLogRow> &rows() const { return rows_; }
    bool hasPosition() const { return hasPosition_; }

private:
    void finish();

    std::vector<ImuLogRow> rows_;
    bool hasPosition_ = false;
    std::string name_;
    std::string error_;
};

// Parses CSV text as above with the shared IMU log reader (csv/imu_log.h). Returns false with
// `err` = "line N: what" on a missing column, a row of the wrong width, a field that is not a
// finite number, no rows, or time not increasing.
bool parseImuLog(const std::string &text, std::vector<ImuLogRow> &rows, bool &hasPosition,
                 std::string &err);

} // namespace motion
