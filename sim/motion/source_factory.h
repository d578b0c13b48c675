// Builds a motion source from its name as the command line gives it.
#pragma once
#include <memory>
#include <string>

#include "motion_source.h"
#include "walk.h"

namespace motion {

struct MotionChoice {
    // "still", "still-tilted", "line", "loop", "turns", "stairs" or "csv:FILE"
    std::string kind = "still";
    double walkS = 60.0; // walking time of a generated course
    // Attitude of "still-tilted" (z-y-x Euler angles, degrees).
    double tiltRollDeg = 10.0;
    double tiltPitchDeg = -5.0;
    double tiltYawDeg = 30.0;
    GaitParams gait;
};

// Null with `err` set for an unknown kind or an unreadable log.
std::unique_ptr<MotionSource> makeMotionSource(const MotionChoice &choice, std::string &err);

} // namespace motion
