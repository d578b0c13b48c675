/*
 * Declares the command-line options of the sensor peer, checks their values and builds the sensor
 * model from them. addPeerOptions() ties the options to PeerOptions fields, with validators that
 * refuse bad text before it is stored. buildSensorModel() translates the fields into motion, IMU
 * error and sensor parameters; it reports failures of its own through err, since the fields can
 * also be set without a command line. describePeer() sums up the same choices in one line of text.
 */
#include "peer_options.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "cli/cli_values.h"

#include "motion/source_factory.h"

namespace sensor {

namespace {

// Has to list the fixed names that makeMotionSource() and namedCourse() accept; a name missing
// here is refused on the command line even if the factory knows it.
const char *kMotions[] = {"still", "still-tilted", "line", "loop", "turns", "stairs"};

// Bounds of the course and gait options. Beyond them a course is no walk a person does, and
// building it takes memory and time without bound (a stride of 1e-9 m is 1e9 footfalls a metre).
constexpr double kMaxCourseS = 3600.0; // an hour of walking
constexpr double kMinGaitS = 0.05, kMaxGaitS = 10.0;
constexpr double kMinStrideM = 0.05, kMaxStrideM = 5.0;
constexpr double kMaxStandS = 600.0;

// As CLI11 expects of a validator, an empty string means accepted and other text is the error
// message. For csv: only the presence of a name is checked; whether the log can be read shows when
// the model is built.
std::string checkMotion(const std::string &value) {
    if (value.rfind("csv:", 0) == 0) return value.size() == 4 ? "csv: needs a file name" : "";
    for (const char *m : kMotions)
        if (value == m) return "";
    return "'" + value + "': expected still, still-tilted, line, loop, turns, stairs or csv:FILE";
}

// Parses for the verdict alone and drops the result; the --fault callback parses the text again to
// keep it.
std::string checkFault(const std::string &value) {
    FaultSpec f;
    std::string err;
    return parseFault(value, f, err) ? "" : err;
}

// R,P,Y: three finite angles in degrees.
bool parseTilt(const std::string &value, double out[3]) {
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t c = value.find(',', start);
        // A comma must follow the first two items and not the third: "1,2" fails at i = 1 and
        // "1,2,3,4" at i = 2.
        if ((i < 2) != (c != std::string::npos)) return false;
        std::string item = value.substr(start, c == std::string::npos ? std::string::npos : c - start);
        char *end = nullptr;
        out[i] = std::strtod(item.c_str(), &end);
        // Refuses an empty item, trailing characters and angles beyond 360 degrees either way.
        // Earlier items are already in out by then, so its content counts only after true.
        if (item.empty() || *end || !std::isfinite(out[i]) || std::fabs(out[i]) > 360.0) return false;
        // For the last item c is npos and the sum wraps to 0, but the loop ends there and start is
        // not read again.
        start = c + 1;
    }
    return true;
}

} // namespace

// The options and callbacks refer to o directly, so it must outlive the parsing of app. Fields
// whose option is not given keep the value they had.
void addPeerOptions(CLI::App &app, PeerOptions &o, const std::string &group) {
    app.add_option("--motion", o.motion,
                   "what the sensor feels (default still):\n"
                   "still|still-tilted|line|loop|turns|stairs|csv:FILE\n"
                   "(csv: t,ax,ay,az,gx,gy,gz[,px,py,pz], SI units)")
        ->type_name("KIND")
        ->check(CLI::Validator(checkMotion, ""))
        ->group(group);
    // Even 0 gives a walk: stepsFor() returns at least one step, and loopCourse() at least one
    // whole lap.
    app.add_option("--course-seconds", o.seconds,
                   "walking time of a generated course, 0 to 3600 (default 60;\n"
                   "a loop walks whole laps of a 56.6 m path)")
        ->type_name("S")
        ->check(cli::number(0.0, kMaxCourseS))
        ->group(group);
    app.add_option_function<std::string>(
           "--tilt",
           [&o](const std::string &v) { parseTilt(v, o.tiltDeg); },
           "still-tilted attitude in degrees (default 10,-5,30)")
        ->type_name("R,P,Y")
        ->check(CLI::Validator(
            [](std::string &v) -> std::string {
                // A scratch array, so that a refused value does not leave o.tiltDeg half
                // overwritten.
                double t[3];
                return parseTilt(v, t) ? "" : "'" + v + "': expected R,P,Y in degrees (each within 360)";
            },
            ""))
        ->group(group);
    app.add_option("--stance", o.stanceS, "time a foot stands per step, 0.05 to 10 s (default 0.5)")
        ->type_name("S")->check(cli::number(kMinGaitS, kMaxGaitS))->group(group);
    app.add_option("--swing", o.swingS, "time a foot swings per step, 0.05 to 10 s (default 0.5)")
        ->type_name("S")->check(cli::number(kMinGaitS, kMaxGaitS))->group(group);
    app.add_option("--stride", o.strideM, "stride length, 0.05 to 5 m (default 1.2)")
        ->type_name("M")->check(cli::number(kMinStrideM, kMaxStrideM))->group(group);
    app.add_option("--stand", o.standS, "standing time before and after the walk, 0 to 600 s (default 5)")
        ->type_name("S")->check(cli::number(0.0, kMaxStandS))->group(group);
    app.add_option("--seed", o.seed, "seed of the IMU errors and line faults (default 1)")
        ->type_name("N")->check(cli::whole(0, UINT64_MAX))->group(group);
    app.add_option("--imu-grade", o.imuGrade,
                   "ideal|tactical|industrial|consumer (default industrial;\nideal for csv)")
        ->type_name("NAME")
        ->check(CLI::Validator(
            [](std::string &v) -> std::string {
                // Needed just for the call; the return value alone tells whether the grade exists.
                motion::ImuErrorParams p;
                return motion::imuGrade(v, p) ? "" : "'" + v + "': expected ideal, tactical, industrial or consumer";
            },
            ""))
        ->group(group);
    // Error densities replacing the grade's; each bounded far above any real sensor's.
    struct Density {
        const char *flag;
        // Points into o, where the accepted number is stored.
        double *dst;
        double max;
        const char *help;
    } densities[] = {
        {"--gyro-noise", &o.gyroNoise, 1.0, "gyro white noise, rad/s/sqrt(Hz), 0 to 1"},
        {"--gyro-bias", &o.gyroBias, 1.0, "gyro turn-on bias, rad/s, 0 to 1"},
        {"--gyro-bias-walk", &o.gyroBiasWalk, 1.0, "gyro bias random walk, rad/s/sqrt(s), 0 to 1"},
        {"--accel-noise", &o.accelNoise, 10.0, "accelerometer white noise, m/s^2/sqrt(Hz), 0 to 10"},
        {"--accel-bias", &o.accelBias, 10.0, "accelerometer turn-on bias, m/s^2, 0 to 10"},
        {"--accel-bias-walk", &o.accelBiasWalk, 10.0, "accelerometer bias random walk, m/s^2/sqrt(s), 0 to 10"},
    };
    for (const Density &d : densities)
        app.add_option(d.flag, *d.dst, d.help)->type_name("D")->check(cli::number(0.0, d.max))->group(group);
    // Each --fault takes one value and TakeAll gathers the repeats, so "--fault drop:0.1 --fault
    // reset:3" reaches the callback as two strings in one call.
    app.add_option_function<std::vector<std::string>>(
           "--fault",
           [&o](const std::vector<std::string> &all) {
               for (const std::string &v : all) {
                   FaultSpec f;
                   std::string err;
                   // Appends, so faults already in o stay and the order of the command line is
                   // kept.
                   if (parseFault(v, f, err)) o.faults.push_back(f);
               }
           },
           "a line fault (repeatable): bitflip:RATE|drop:RATE|insert:RATE|\n"
           "burst:T,DUR|stall:T,DUR|reset:T; RATE per bit (bitflip) or\n"
           "per byte; T, DUR in seconds of emulated time, or of motion\n"
           "time written mT (from the first stream packet)")
        ->type_name("SPEC")
        ->expected(1)->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator(checkFault, ""))
        ->group(group);
    app.add_option("--sensor-baud", o.baud, "the module's line rate, 300 to 10000000 (default 921600)")
        ->type_name("B")->check(cli::number(300.0, 1e7))->group(group);
    app.add_option("--sensor-reset-silence", o.resetSilenceS,
                   "time a reset keeps the module silent, 0 to 60 s (default 0.5)")
        ->type_name("S")->check(cli::number(0.0, 60.0))->group(group);
}

// Starts from the densities of the grade, then replaces those that were given one by one. On an
// unknown grade it returns false with err set and applies no replacement.
bool peerImuErrors(const PeerOptions &o, motion::ImuErrorParams &p, std::string &err) {
    std::string grade = o.imuGrade;
    // Without a named grade the motion decides: a replayed log gets "ideal", other motions
    // "industrial".
    if (grade.empty()) grade = o.motion.rfind("csv:", 0) == 0 ? "ideal" : "industrial";
    if (!motion::imuGrade(grade, p)) {
        err = "unknown IMU grade '" + grade + "'";
        return false;
    }
    auto over = [](double v, double &dst) {
        // A negative value means not given. Zero is a real setting and replaces the grade's
        // figure, so a gyro noise of 0 removes that term from any grade.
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

// Returns null with err set when the motion or the IMU grade cannot be met. The motion comes
// first, so its message is the one reported if both are wrong.
std::unique_ptr<SensorModel> buildSensorModel(const PeerOptions &o, std::string &err) {
    motion::MotionChoice c;
    c.kind = o.motion;
    c.walkS = o.seconds;
    // The tilt matters just to still-tilted, and the walking time and gait just to the generated
    // courses, so all are filled in whatever the kind.
    c.tiltRollDeg = o.tiltDeg[0];
    c.tiltPitchDeg = o.tiltDeg[1];
    c.tiltYawDeg = o.tiltDeg[2];
    c.gait.stanceS = o.stanceS;
    c.gait.swingS = o.swingS;
    c.gait.strideM = o.strideM;
    // The single standing time serves both ends of the walk.
    c.gait.openingStandS = c.gait.closingStandS = o.standS;
    std::shared_ptr<motion::MotionSource> src = motion::makeMotionSource(c, err);
    if (!src) return nullptr;
    motion::ImuErrorParams p;
    if (!peerImuErrors(o, p, err)) return nullptr;
    SensorParams sp;
    sp.baud = o.baud;
    sp.resetSilenceS = o.resetSilenceS;
    // The same seed goes to the IMU error model below, so one number sets both random parts.
    sp.faultSeed = o.seed;
    auto m = std::make_unique<SensorModel>(src, motion::ImuErrorModel(p, o.seed), sp);
    for (const FaultSpec &f : o.faults) m->addFault(f);
    return m;
}

// The motion text comes from m but grade, seed and faults come from o, so o should be the options
// m was built from. Densities set one by one do not appear in the text.
std::string describePeer(const PeerOptions &o, const SensorModel &m) {
    std::string s = m.motion().describe() + "; imu ";
    // Repeats the default rule of peerImuErrors(); if one changes alone, the text names a grade
    // that was not used.
    s += o.imuGrade.empty() ? (o.motion.rfind("csv:", 0) == 0 ? "ideal" : "industrial") : o.imuGrade;
    s += ", seed " + std::to_string(o.seed);
    for (const FaultSpec &f : o.faults) s += "; fault " + describeFault(f);
    return s;
}

} // namespace sensor
