#include "csv_replay.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace motion {

namespace {

std::vector<std::string> splitFields(const std::string &line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r' && c != ' ' && c != '\t') {
            cur.push_back(c);
        }
    }
    out.push_back(cur);
    return out;
}

bool toDouble(const std::string &s, double &v) {
    if (s.empty()) return false;
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

} // namespace

bool parseImuLog(const std::string &text, std::vector<ImuLogRow> &rows, bool &hasPosition,
                 std::string &err) {
    std::istringstream in(text);
    std::string line;
    rows.clear();
    hasPosition = false;
    if (!std::getline(in, line)) {
        err = "empty file";
        return false;
    }
    std::vector<std::string> head = splitFields(line);
    static const char *names[10] = {"t", "ax", "ay", "az", "gx", "gy", "gz", "px", "py", "pz"};
    int col[10];
    for (int i = 0; i < 10; ++i) {
        auto it = std::find(head.begin(), head.end(), names[i]);
        col[i] = it == head.end() ? -1 : int(it - head.begin());
        if (i < 7 && col[i] < 0) {
            err = std::string("missing column ") + names[i];
            return false;
        }
    }
    hasPosition = col[7] >= 0 && col[8] >= 0 && col[9] >= 0;
    int lineNo = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line == "\r") continue;
        std::vector<std::string> f = splitFields(line);
        double v[10] = {};
        for (int i = 0; i < (hasPosition ? 10 : 7); ++i) {
            if (col[i] >= int(f.size()) || !toDouble(f[size_t(col[i])], v[i])) {
                err = "line " + std::to_string(lineNo) + ": bad or missing " + names[i];
                return false;
            }
        }
        if (!rows.empty() && v[0] <= rows.back().t) {
            err = "line " + std::to_string(lineNo) + ": time does not increase";
            return false;
        }
        rows.push_back({v[0], {v[1], v[2], v[3]}, {v[4], v[5], v[6]}, {v[7], v[8], v[9]}});
    }
    if (rows.empty()) {
        err = "no samples";
        return false;
    }
    return true;
}

CsvReplaySource::CsvReplaySource(const std::string &path) : name_(path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error_ = path + ": cannot open";
    } else {
        std::stringstream ss;
        ss << f.rdbuf();
        std::string err;
        if (!parseImuLog(ss.str(), rows_, hasPosition_, err)) error_ = path + ": " + err;
    }
    if (!error_.empty()) {
        rows_.assign(1, ImuLogRow{0.0, {0.0, 0.0, -9.80665}, {}, {}});
        hasPosition_ = false;
    }
    finish();
}

CsvReplaySource::CsvReplaySource(std::vector<ImuLogRow> rows, bool hasPosition, std::string name)
    : rows_(std::move(rows)), hasPosition_(hasPosition), name_(std::move(name)) {
    if (rows_.empty()) {
        error_ = "no samples";
        rows_.assign(1, ImuLogRow{0.0, {0.0, 0.0, -9.80665}, {}, {}});
    }
    finish();
}

void CsvReplaySource::finish() {
    double t0 = rows_.front().t;
    for (ImuLogRow &r : rows_) r.t -= t0;
}

MotionSample CsvReplaySource::at(double t) const {
    MotionSample s;
    s.t = t;
    s.truth.hasPosition = hasPosition_;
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
