#include "peer_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "motion/source_factory.h"

namespace sensor {

namespace {

bool toNumber(const std::string &s, double &v) {
    if (s.empty()) return false;
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(v);
}

bool toSeed(const std::string &s, uint64_t &v) {
    if (s.empty() || s[0] == '-') return false;
    char *end = nullptr;
    errno = 0;
    v = std::strtoull(s.c_str(), &end, 0);
    return errno == 0 && end == s.c_str() + s.size();
}

const char *kMotions[] = {"still", "still-tilted", "line", "loop", "turns", "stairs"};

} // namespace

const char *peerOptionsHelp() {
    return "Sensor module and motion:\n"
           "  --motion still|still-tilted|line|loop|turns|stairs|csv:FILE   what the sensor feels\n"
           "                          (default still; csv: t,ax,ay,az,gx,gy,gz[,px,py,pz], SI units)\n"
           "  --course-seconds S      walking time of a generated course (default 60; a loop walks\n"
           "                          whole laps of 56.6 m)\n"
           "  --tilt R,P,Y            still-tilted attitude in degrees (default 10,-5,30)\n"
           "  --stance S  --swing S  --stride M  --stand S   gait (0.5 s, 0.5 s, 1.2 m; 5 s stands)\n"
           "  --seed N                seed of the IMU errors and line faults (default 1)\n"
           "  --imu-grade NAME        ideal|tactical|industrial|consumer (default industrial; ideal\n"
           "                          for csv)\n"
           "  --gyro-noise D --gyro-bias B --gyro-bias-walk W      rad/s/sqrt(Hz), rad/s, rad/s/sqrt(s)\n"
           "  --accel-noise D --accel-bias B --accel-bias-walk W   m/s^2/sqrt(Hz), m/s^2, m/s^2/sqrt(s)\n"
           "  --fault bitflip:RATE|drop:RATE|insert:RATE|burst:T,DUR|stall:T,DUR|reset:T   (repeatable)\n"
           "                          RATE per bit (bitflip) or per byte; T, DUR in seconds of\n"
           "                          emulated time, or of motion time written mT (from the first\n"
           "                          stream packet)\n"
           "  --sensor-baud B         the module's line rate (default 921600)\n"
           "  --sensor-reset-silence S   time a reset keeps the module silent (default 0.5)\n";
}

bool isPeerOption(const std::string &flag) {
    static const char *flags[] = {"--motion", "--course-seconds", "--tilt", "--stance", "--swing",
                                  "--stride", "--stand", "--seed", "--imu-grade", "--gyro-noise",
                                  "--gyro-bias", "--gyro-bias-walk", "--accel-noise",
                                  "--accel-bias", "--accel-bias-walk", "--fault", "--sensor-baud",
                                  "--sensor-reset-silence"};
    for (const char *f : flags)
        if (flag == f) return true;
    return false;
}

bool parsePeerOption(const std::string &flag, const std::string &value, PeerOptions &o,
                     std::string &err) {
    err.clear();
    if (!isPeerOption(flag)) return false;
    auto bad = [&](const std::string &what) {
        err = flag + " " + value + ": " + what;
        return false;
    };
    if (flag == "--motion") {
        if (value.rfind("csv:", 0) == 0) {
            if (value.size() == 4) return bad("csv: needs a file name");
        } else {
            bool known = false;
            for (const char *m : kMotions) known = known || value == m;
            if (!known) return bad("expected still, still-tilted, line, loop, turns, stairs or csv:FILE");
        }
        o.motion = value;
        return true;
    }
    if (flag == "--seed") {
        if (!toSeed(value, o.seed)) return bad("expected a non-negative integer");
        return true;
    }
    if (flag == "--imu-grade") {
        motion::ImuErrorParams p;
        if (!motion::imuGrade(value, p)) return bad("expected ideal, tactical, industrial or consumer");
        o.imuGrade = value;
        return true;
    }
    if (flag == "--fault") {
        FaultSpec f;
        if (!parseFault(value, f, err)) return false;
        o.faults.push_back(f);
        return true;
    }
    if (flag == "--tilt") {
        double v[3];
        size_t start = 0;
        for (int i = 0; i < 3; ++i) {
            size_t c = value.find(',', start);
            if ((i < 2) != (c != std::string::npos)) return bad("expected R,P,Y in degrees");
            if (!toNumber(value.substr(start, c == std::string::npos ? std::string::npos : c - start), v[i]))
                return bad("expected R,P,Y in degrees");
            start = c + 1;
        }
        for (int i = 0; i < 3; ++i) o.tiltDeg[i] = v[i];
        return true;
    }
    double v = 0.0;
    if (!toNumber(value, v)) return bad("expected a number");
    struct Num {
        const char *flag;
        double *dst;
        double min;
        bool strict; // v must exceed min
    } nums[] = {
        {"--course-seconds", &o.seconds, 0.0, false},      {"--stance", &o.stanceS, 0.0, true},
        {"--swing", &o.swingS, 0.0, true},          {"--stride", &o.strideM, 0.0, true},
        {"--stand", &o.standS, 0.0, false},         {"--gyro-noise", &o.gyroNoise, 0.0, false},
        {"--gyro-bias", &o.gyroBias, 0.0, false},   {"--gyro-bias-walk", &o.gyroBiasWalk, 0.0, false},
        {"--accel-noise", &o.accelNoise, 0.0, false}, {"--accel-bias", &o.accelBias, 0.0, false},
        {"--accel-bias-walk", &o.accelBiasWalk, 0.0, false},
        {"--sensor-baud", &o.baud, 0.0, true},      {"--sensor-reset-silence", &o.resetSilenceS, 0.0, false},
    };
    for (const Num &n : nums) {
        if (flag != n.flag) continue;
        if (v < n.min || (n.strict && v == n.min)) return bad(n.strict ? "must be positive" : "must not be negative");
        *n.dst = v;
        return true;
    }
    return bad("not handled");
}

bool peerImuErrors(const PeerOptions &o, motion::ImuErrorParams &p, std::string &err) {
    std::string grade = o.imuGrade;
    if (grade.empty()) grade = o.motion.rfind("csv:", 0) == 0 ? "ideal" : "industrial";
    if (!motion::imuGrade(grade, p)) {
        err = "unknown IMU grade '" + grade + "'";
        return false;
    }
    auto over = [](double v, double &dst) {
        if (v >= 0.0) dst = v;
    };
    over(o.gyroNoise, p.gyroNoise);
    over(o.gyroBias, p.gyroBias);
    over(o.gyroBiasWalk, p.gyroBiasWalk);
    over(o.accelNoise, p.accelNoise);
    over(o.accelBias, p.accelBias);
    over(o.accelBiasWalk, p.accelBiasWalk);
    return true;
}

std::unique_ptr<SensorModel> buildSensorModel(const PeerOptions &o, std::string &err) {
    motion::MotionChoice c;
    c.kind = o.motion;
    c.walkS = o.seconds;
    c.tiltRollDeg = o.tiltDeg[0];
    c.tiltPitchDeg = o.tiltDeg[1];
    c.tiltYawDeg = o.tiltDeg[2];
    c.gait.stanceS = o.stanceS;
    c.gait.swingS = o.swingS;
    c.gait.strideM = o.strideM;
    c.gait.openingStandS = c.gait.closingStandS = o.standS;
    std::shared_ptr<motion::MotionSource> src = motion::makeMotionSource(c, err);
    if (!src) return nullptr;
    motion::ImuErrorParams p;
    if (!peerImuErrors(o, p, err)) return nullptr;
    SensorParams sp;
    sp.baud = o.baud;
    sp.resetSilenceS = o.resetSilenceS;
    sp.faultSeed = o.seed;
    auto m = std::make_unique<SensorModel>(src, motion::ImuErrorModel(p, o.seed), sp);
    for (const FaultSpec &f : o.faults) m->addFault(f);
    return m;
}

std::string describePeer(const PeerOptions &o, const SensorModel &m) {
    std::string s = m.motion().describe() + "; imu ";
    s += o.imuGrade.empty() ? (o.motion.rfind("csv:", 0) == 0 ? "ideal" : "industrial") : o.imuGrade;
    s += ", seed " + std::to_string(o.seed);
    for (const FaultSpec &f : o.faults) s += "; fault " + describeFault(f);
    return s;
}

} // namespace sensor
