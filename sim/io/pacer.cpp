/*
 * Compares emulated time with wall time since start() and sleeps off any lead. start() must come
 * before pace(), or the clock's whole reading counts as lag.
 */
#include "pacer.h"

#include <chrono>
#include <thread>

namespace io {

Pacer::Pacer(double warnLagS, FILE *warn, std::string label, WallClock wall, Sleeper sleep)
    : warnLag_(warnLagS), warn_(warn), label_(std::move(label)), wall_(std::move(wall)), sleep_(std::move(sleep)) {
    if (!wall_) {
        wall_ = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    if (!sleep_) sleep_ = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
}

void Pacer::start(double emulatedS) {
    wall0_ = wall_();
    emu0_ = emulatedS;
}

double Pacer::wallS() const { return wall_() - wall0_; }

void Pacer::pace(double emulatedS) {
    double ahead = (emulatedS - emu0_) - wallS();
    if (ahead > 0) {
        sleep_(ahead);
        slept_ += ahead;
        lag_ = 0.0;
    } else {
        lag_ = -ahead;
    }
    if (lag_ > maxLag_) maxLag_ = lag_;
    // With a bound of 0.1 s, a lag of 0.12 warns and the next warning waits for 0.24. Only a lag
    // below 0.05 ends the episode, so hovering around the bound does not repeat the message.
    if (lag_ > warnLag_ && (!behind_ || lag_ >= 2.0 * warnedAt_)) {
        ++warnings_;
        warnedAt_ = lag_;
        if (warn_)
            std::fprintf(warn_, "%s: emulation %.3f s behind real time at %.3f s emulated\n", label_.c_str(), lag_,
                         emulatedS);
        behind_ = true;
    } else if (behind_ && lag_ < 0.5 * warnLag_) {
        behind_ = false;
    }
}

} // namespace io
