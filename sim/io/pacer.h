// Real-time pacing: holds an emulated timeline to wall-clock time. pace() is called often (every
// millisecond of emulated time) with the emulated time; while the emulation is ahead it sleeps the
// difference, while it is behind it runs on at full speed to catch up and records by how much it
// lagged. Falling behind by more than `warnLagS` prints one warning (and one more each time the
// lag doubles); a new episode starts once the lag has come back under half the bound.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace io {

class Pacer {
public:
    using WallClock = std::function<double()>;  // seconds, monotonic
    using Sleeper = std::function<void(double)>; // sleep this many seconds

    Pacer(double warnLagS, FILE *warn, std::string label = "realtime", WallClock wall = {}, Sleeper sleep = {});
    // Emulated `emulatedS` is wall-clock now.
    void start(double emulatedS = 0.0);
    void pace(double emulatedS);

    double maxLagS() const { return maxLag_; }
    double lagS() const { return lag_; } // at the last pace()
    uint64_t warnings() const { return warnings_; }
    double sleptS() const { return slept_; }
    double wallS() const; // since start()
    double warnLagS() const { return warnLag_; }

private:
    double warnLag_;
    FILE *warn_;
    std::string label_;
    WallClock wall_;
    Sleeper sleep_;
    double wall0_ = 0.0, emu0_ = 0.0;
    double lag_ = 0.0, maxLag_ = 0.0, slept_ = 0.0, warnedAt_ = 0.0;
    uint64_t warnings_ = 0;
    bool behind_ = false;
};

} // namespace io
