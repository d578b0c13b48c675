// The inertial sensor module as a device on a serial line, seen from its own side.
//
// Receiving: command bytes arrive one at a time with the time their stop bit ended and the rate
// they were sent at; a byte sent at a rate more than 3 % off the module's own is taken as
// garbage (counted as a framing error, dropped). Commands, both forms, see protocol.h:
//   - binary: the data length is known per code; a wrong checksum, an unknown code, or a gap of
//     more than 5 ms inside a command discards it (counted, not answered);
//   - ASCII: up to '\n' ('\r' ignored); a line with an unknown code, a wrong count of numbers, a
//     number out of range, or a new ':' / ';' / 0xF9 / 0xF7 before its end is discarded (counted;
//     the new command is taken).
// A command that parses but asks for something impossible (a stream slot that is not a reading,
// an interval of 0, unknown header option bits) is refused: counted, not answered.
//
// Answering (all answers go out after the command's last byte, at the module's own rate, 10 bits
// per byte, back to back with whatever is already queued on the line):
//   0xF9 request     header + reading           0xF9 set-up   header with length 0
//   0xF7 request     the reading alone          0xF7 set-up   nothing
//   ';' / ':' request  a text line: the reading's values as "%.6f" joined by ",", then "\r\n"
//   ';' set-up       an empty text line "\r\n"  ':' set-up    nothing
// The header holds the fields switched on by 0xDD in bit order: ack (0x00), time stamp (4 bytes,
// µs, big-endian), command echo (0xFF in stream packets), checksum (Σ data mod 256), ID 0xFE,
// serial number (1 byte), data length.
//
// Streaming: 0x55 starts it: packets every interval, from `delay` after the command, for as long
// as `duration` (each packet starts less than `duration` after the first; 0xFFFFFFFF = until
// stopped). 0x55 while streaming restarts the schedule; 0x56 stops it (bytes already queued still
// go out). Slot and timing changes take effect at the next packet and the next 0x55. Each packet
// samples the motion once and carries the occupied slots in slot order. When the interval is
// shorter than a packet's line time, packets queue behind each other on the line; once more than
// `maxQueuedBytes` wait, a packet falling due is skipped (counted as dropped).
//
// Readings: 0x00 attitude quaternion x y z w (body to navigation frame), 0x01 pitch yaw roll
// (rad), 0x26 rate (rad/s), 0x27 specific force (m/s²), 0x28 unit magnetic field in the body
// frame (inclination 20° down, pointing north), 0x2C temperature (°F, warming from 77 °F), 0x41
// raw rate (counts of 0.07 °/s), 0x42 raw specific force (counts of 1/1716.004 m/s²). Rates and
// forces carry the IMU error model; raw counts are not quantised. Sources without a true
// attitude (logs) get roll and pitch from the specific force and a yaw of 0.
//
// Other commands: 0x5F sets the time stamp (µs, counting on from there); 0xE7 notes the asked
// rate and keeps the line at its own; 0x1D notes mode and pin; 0xE2 answers, then resets: the
// module is deaf and silent for `resetSilenceS` (bytes not yet on the line are lost), then comes
// back with its defaults (no header options, empty slots, 10 ms interval, endless duration, no
// delay, stream off, time stamp 0).
//
// Motion time starts at the first stream packet (so an alignment sees the opening stance); before
// it every reading is the motion at time 0. It is never restarted.
//
// Time is in picoseconds of the board's timeline. The model has no clock of its own: the caller
// tells it the time with advanceTo() (and with each received byte) and asks nextEventPs().
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "line_faults.h"
#include "motion/imu_error.h"
#include "motion/motion_source.h"
#include "protocol.h"

namespace sensor {

constexpr uint64_t kPsPerS = 1000000000000ull;
constexpr uint64_t kPsPerUs = 1000000ull;
constexpr uint64_t kNoEvent = UINT64_MAX;

struct SensorSettings {
    uint32_t headerOptions = 0;
    uint8_t slots[kSlotCount] = {kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot,
                                 kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot};
    uint32_t intervalUs = 10000;
    uint32_t durationUs = 0xFFFFFFFFu; // until stopped
    uint32_t delayUs = 0;
};

struct SensorParams {
    double baud = 921600.0;
    int bitsPerByte = 10; // start, 8 data, stop
    double resetSilenceS = 0.5;
    double commandGapS = 0.005; // a longer gap inside a binary command discards it
    uint8_t serialNumber = 0x2A;
    size_t maxQueuedBytes = 4096;
    uint64_t faultSeed = 1;
};

struct SensorStats {
    uint64_t commandsParsed = 0; // accepted and carried out
    uint64_t badChecksums = 0;
    uint64_t malformed = 0;  // unknown code, broken or cut-off command, bad ASCII line
    uint64_t refused = 0;    // parsed but not possible
    uint64_t framingErrors = 0; // sent at the wrong rate
    uint64_t strayBytes = 0; // outside any command
    uint64_t deafBytes = 0;  // arrived during a reset
    uint64_t answers = 0;
    uint64_t packetsStreamed = 0;
    uint64_t packetsDropped = 0; // line backlog full
    uint64_t bytesQueued = 0;
    uint64_t bytesSent = 0;  // handed to the line (corrupted ones included)
    uint64_t resets = 0;
    // Faults injected.
    uint64_t bitsFlipped = 0;
    uint64_t bytesDropped = 0;
    uint64_t bytesInserted = 0;
    uint64_t noiseBytes = 0;
    uint64_t packetsStalled = 0;
    uint64_t faultResets = 0;

    uint64_t badCommands() const { return badChecksums + malformed + refused; }
    uint64_t faultsInjected() const {
        return bitsFlipped + bytesDropped + bytesInserted + noiseBytes + packetsStalled + faultResets;
    }
};

class SensorModel {
public:
    // A byte whose stop bit has just ended on the module's transmit line, sent at `baud`.
    using LineOut = std::function<void(uint8_t byte, double baud)>;

    SensorModel(std::shared_ptr<const motion::MotionSource> motion, motion::ImuErrorModel errors,
                const SensorParams &params = SensorParams{});

    void setLineOut(LineOut out) { out_ = std::move(out); }
    void addFault(const FaultSpec &f);

    // A command byte from the microcontroller, its stop bit ended at `endPs`.
    void receive(uint8_t byte, double baud, uint64_t endPs);
    // Earliest time something is due (a byte ends on the line, a packet is sampled, a reset
    // ends, a fault starts), or kNoEvent.
    uint64_t nextEventPs() const;
    // Carry out everything due at or before `ps`, in time order.
    void advanceTo(uint64_t ps);
    // Reset now, as command 0xE2 does (without its answer).
    void resetNow(uint64_t ps);

    const SensorSettings &settings() const { return set_; }
    const SensorStats &stats() const { return stats_; }
    const SensorParams &params() const { return params_; }
    bool streaming() const { return streaming_; }
    bool inReset(uint64_t ps) const { return resetUntilPs_ != kNoEvent && ps < resetUntilPs_; }
    uint32_t requestedBaud() const { return requestedBaud_; }
    uint8_t interruptMode() const { return intMode_; }
    uint8_t interruptPin() const { return intPin_; }
    uint32_t timeStampUs(uint64_t ps) const;
    double byteTimeS() const { return params_.bitsPerByte / params_.baud; }

    bool motionStarted() const { return motionStartPs_ != kNoEvent; }
    uint64_t motionStartPs() const { return motionStartPs_; }
    // Motion time at `ps` (0 before the first stream packet).
    double motionTimeS(uint64_t ps) const;
    motion::MotionSample truthAt(uint64_t ps) const;
    const motion::MotionSource &motion() const { return *motion_; }

    // Bytes of one reading at `ps`, big-endian, as the answer to `code` carries them; it samples
    // the motion and the error model like a request does.
    std::vector<uint8_t> readingBytes(uint8_t code, uint64_t ps);

private:
    struct LineByte {
        uint8_t byte;
        double endPs;
        bool deliver;
    };
    enum class Parse { kIdle, kBinCode, kBinData, kBinChecksum, kAscii, kAsciiSkip };
    struct Sample {
        motion::Vec3 f, w;
        motion::Quat q;
        double t;
        uint64_t ps;
    };
    struct TimedFault {
        FaultSpec spec;
        bool done = false;
    };

    void receiveAt(uint8_t byte, uint64_t ps);
    void execute(uint8_t code, const std::vector<uint32_t> &args, const std::vector<uint8_t> &raw,
                 char form, uint64_t ps);
    bool apply(uint8_t code, const std::vector<uint32_t> &args, const std::vector<uint8_t> &raw,
               uint64_t ps);
    void sendPacket(uint8_t echo, const std::vector<uint8_t> &data, uint64_t ps);
    void sendText(const std::string &s, uint64_t ps);
    void enqueue(const std::vector<uint8_t> &bytes, uint64_t readyPs);
    void streamPacket(uint64_t ps);
    Sample sample(uint64_t ps);
    void appendReading(uint8_t code, const Sample &s, std::vector<uint8_t> &out) const;
    std::vector<float> readingValues(uint8_t code, const Sample &s) const;
    void startReset(uint64_t ps);
    void endReset();
    void deliverDue(uint64_t ps);
    uint64_t faultStartPs(const FaultSpec &f) const;
    bool inWindow(const FaultSpec::Kind kind, uint64_t ps) const;
    double uniform();

    std::shared_ptr<const motion::MotionSource> motion_;
    motion::ImuErrorModel errors_;
    SensorParams params_;
    LineOut out_;
    SensorSettings set_;
    SensorStats stats_;

    // Receiver.
    Parse parse_ = Parse::kIdle;
    uint8_t start_ = 0, code_ = 0;
    int need_ = 0;
    std::vector<uint8_t> data_;
    std::string line_;
    uint64_t lastRxPs_ = 0;

    // Device state.
    bool streaming_ = false;
    uint64_t streamStartPs_ = 0, nextPacketPs_ = kNoEvent;
    uint64_t packetIndex_ = 0;
    uint64_t tsBasePs_ = 0;
    uint32_t tsBaseUs_ = 0;
    uint32_t requestedBaud_ = 0;
    uint8_t intMode_ = 0, intPin_ = 0;
    uint64_t resetAfterPs_ = kNoEvent; // reset once the line has sent its answer
    uint64_t resetUntilPs_ = kNoEvent;
    uint64_t motionStartPs_ = kNoEvent;
    uint64_t lastSamplePs_ = kNoEvent;

    // Transmit line.
    std::deque<LineByte> line_q_;
    double lineFreePs_ = 0.0;

    // Faults.
    double bitFlipRate_ = 0.0, dropRate_ = 0.0, insertRate_ = 0.0;
    std::vector<TimedFault> timed_;
    uint64_t nextNoisePs_ = kNoEvent;
    uint64_t noiseEndPs_ = kNoEvent;
    double noiseNextExact_ = 0.0;
    std::mt19937_64 faultRng_;
};

} // namespace sensor
