// Command-line options of the sensor module and its motion, and building the model from them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "line_faults.h"
#include "sensor_model.h"

namespace CLI {
class App;
}

namespace sensor {

struct PeerOptions {
    // still | still-tilted | line | loop | turns | stairs | csv:FILE
    std::string motion = "still";
    double seconds = 60.0; // walking time of a generated course
    uint64_t seed = 1;
    // ideal | tactical | industrial | consumer; empty: industrial, or ideal for a log (its
    // readings are real already)
    std::string imuGrade;
    // Explicit error densities replacing the grade's; negative = the grade's value.
    double gyroNoise = -1.0, gyroBias = -1.0, gyroBiasWalk = -1.0;
    double accelNoise = -1.0, accelBias = -1.0, accelBiasWalk = -1.0;
    double tiltDeg[3] = {10.0, -5.0, 30.0}; // still-tilted: roll, pitch, yaw
    double stanceS = 0.5, swingS = 0.5, strideM = 1.2, standS = 5.0;
    std::vector<FaultSpec> faults;
    double baud = 921600.0;
    double resetSilenceS = 0.5;
};

// Registers the module's and the motion's options (in `group` of the help) on a board-sim
// command line; each value is checked when parsed (kind, range, finite) and lands in `opts`.
void addPeerOptions(CLI::App &app, PeerOptions &opts, const std::string &group);

// The error parameters the options ask for (grade, then explicit densities).
bool peerImuErrors(const PeerOptions &opts, motion::ImuErrorParams &out, std::string &err);
// The model with its motion, IMU errors and faults; null with `err` set when an option cannot be
// met (unknown motion, unreadable log, unknown grade).
std::unique_ptr<SensorModel> buildSensorModel(const PeerOptions &opts, std::string &err);
// One line saying what was built: motion, grade, faults.
std::string describePeer(const PeerOptions &opts, const SensorModel &model);

} // namespace sensor
