/*
 * Simulates an inertial sensor on a serial line as an event queue over picosecond times. Incoming
 * bytes pass through a state machine in receiveAt; a complete command goes to execute, which
 * changes settings through apply and queues the answer. Answers and stream packets both end in
 * enqueue, which stamps bytes with their end times and applies the random byte faults. advanceTo
 * later hands those bytes out, interleaved with packets, resets and timed faults. It recognises an
 * event by exact equality with the time from nextEventPs, so the two must agree on what is pending
 * and how times are rounded.
 */
#include "sensor_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace sensor {

using motion::Quat;
using motion::Vec3;

namespace {

constexpr double kMagInclinationRad = 20.0 * motion::kDegToRad;

void putBe32(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Copies the bit pattern with memcpy, since reading a float through an integer pointer is
// undefined. 1.0f goes out as 3F 80 00 00.
void putFloat(std::vector<uint8_t> &out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putBe32(out, v);
}

// Rounds up so that a byte is not delivered before its fractional end. At 921600 baud and 10 bits
// a byte lasts 10850694.44 ps, so the first one falls due at 10850695.
uint64_t ceilPs(double ps) { return uint64_t(std::ceil(ps)); }

// "221,94" -> code 221, {94}. Numbers may be negative (a device reading "%i" text).
bool parseAsciiLine(const std::string &s, uint8_t &code, std::vector<uint32_t> &args) {
    std::vector<std::string> tok;
    size_t pos = 0;
    while (true) {
        size_t c = s.find(',', pos);
        tok.push_back(s.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    // An empty line still yields one empty token, so tok[0] exists and is rejected here. Three
    // digits are enough for a code up to 255.
    if (tok[0].empty() || tok[0].size() > 3) return false;
    unsigned long v = 0;
    for (char ch : tok[0]) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + unsigned(ch - '0');
    }
    if (v > 255) return false;
    code = uint8_t(v);
    args.clear();
    for (size_t i = 1; i < tok.size(); ++i) {
        const std::string &t = tok[i];
        size_t k = 0;
        bool neg = false;
        if (k < t.size() && t[k] == '-') {
            neg = true;
            ++k;
        }
        // Rejects an empty field, as left by a trailing comma, and a lone minus sign. The limit of
        // ten digits keeps n far from overflow.
        if (k == t.size() || t.size() - k > 10) return false;
        long long n = 0;
        for (; k < t.size(); ++k) {
            if (t[k] < '0' || t[k] > '9') return false;
            n = n * 10 + (t[k] - '0');
        }
        if (neg) n = -n;
        // Accepts the signed and unsigned 32-bit ranges together. A negative number wraps to its
        // two's complement word, so -1 becomes 4294967295, which as a stream duration means
        // endless.
        if (n < -2147483648LL || n > 4294967295LL) return false;
        args.push_back(uint32_t(int64_t(n)));
    }
    // An unknown code has an argument count of -1, which no list size equals, so it fails here
    // too.
    return int(args.size()) == asciiArgumentCount(code);
}

} // namespace

SensorModel::SensorModel(std::shared_ptr<const motion::MotionSource> motion,
                         motion::ImuErrorModel errors, const SensorParams &params)
    : motion_(std::move(motion)), errors_(std::move(errors)), params_(params),
      faultRng_(params.faultSeed ^ 0x6c696e656661756cull) {}

// Rate faults hold one value per kind, so a later spec replaces an earlier one. Timed faults
// accumulate and keep their own done flag.
void SensorModel::addFault(const FaultSpec &f) {
    switch (f.kind) {
    case FaultSpec::kBitFlip: bitFlipRate_ = f.rate; break;
    case FaultSpec::kDrop: dropRate_ = f.rate; break;
    case FaultSpec::kInsert: insertRate_ = f.rate; break;
    default: timed_.push_back({f, false}); break;
    }
}

// Keeps the top 53 bits and divides by 2^53, giving a value in [0, 1). A rate of 1.0 therefore
// hits on each draw.
double SensorModel::uniform() { return double(faultRng_() >> 11) * (1.0 / 9007199254740992.0); }

uint32_t SensorModel::timeStampUs(uint64_t ps) const {
    // Whole microseconds are counted, fractions cut off: with base 1000 set at 2 s, a time 1.5 µs
    // later gives 1001. The 32-bit sum wraps after about 71.6 minutes.
    uint64_t us = ps >= tsBasePs_ ? (ps - tsBasePs_) / kPsPerUs : 0;
    return uint32_t(tsBaseUs_ + us);
}

double SensorModel::motionTimeS(uint64_t ps) const {
    if (!motionStarted() || ps <= motionStartPs_) return 0.0;
    return double(ps - motionStartPs_) / double(kPsPerS);
}

motion::MotionSample SensorModel::truthAt(uint64_t ps) const { return motion_->at(motionTimeS(ps)); }

// A fault given in motion time has no start until the first stream packet fixes motionStartPs_;
// kNoEvent keeps it out of the schedule until then.
uint64_t SensorModel::faultStartPs(const FaultSpec &f) const {
    uint64_t at = uint64_t(std::llround(f.atS * double(kPsPerS)));
    if (!f.motionTime) return at;
    return motionStarted() ? motionStartPs_ + at : kNoEvent;
}

bool SensorModel::inWindow(FaultSpec::Kind kind, uint64_t ps) const {
    for (const TimedFault &t : timed_) {
        if (t.spec.kind != kind) continue;
        uint64_t s = faultStartPs(t.spec);
        if (s == kNoEvent) continue;
        // The window includes its start and excludes its end: a stall at 2 s lasting 1 s covers a
        // packet at 2 s but not one at 3 s.
        uint64_t e = s + uint64_t(std::llround(t.spec.durationS * double(kPsPerS)));
        if (ps >= s && ps < e) return true;
    }
    return false;
}

// ---- receiving -------------------------------------------------------------------------------

void SensorModel::receive(uint8_t byte, double baud, uint64_t endPs) {
    // Events up to the stop bit come first, so a packet due at that instant still uses the old
    // settings, and a reset ending then no longer makes the module deaf.
    advanceTo(endPs);
    // The second condition covers the time between an accepted reset command and the reset itself,
    // while the answer is still leaving the line.
    if (inReset(endPs) || resetAfterPs_ != kNoEvent) {
        ++stats_.deafBytes;
        return;
    }
    if (std::fabs(baud / params_.baud - 1.0) > 0.03) {
        ++stats_.framingErrors;
        return;
    }
    receiveAt(byte, endPs);
}

void SensorModel::receiveAt(uint8_t b, uint64_t ps) {
    // The gap rule covers binary commands only; an ASCII line may pause. The ps > lastRxPs_ test
    // keeps the unsigned difference from wrapping. The late byte is not lost: it is parsed below
    // as the first byte after idle.
    bool inBinary = parse_ == Parse::kBinCode || parse_ == Parse::kBinData ||
                    parse_ == Parse::kBinChecksum;
    if (inBinary && ps > lastRxPs_ &&
        double(ps - lastRxPs_) > params_.commandGapS * double(kPsPerS)) {
        ++stats_.malformed; // cut off
        parse_ = Parse::kIdle;
    }
    lastRxPs_ = ps;
    switch (parse_) {
    case Parse::kIdle:
    case Parse::kAsciiSkip:
        // A start byte is honoured even while a bad line is being skipped, so a new command need
        // not wait for the newline. Skipped bytes are not counted as stray.
        if (b == kStartWithHeader || b == kStartPlain) {
            start_ = b;
            parse_ = Parse::kBinCode;
        } else if (b == kAsciiWithHeader || b == kAsciiPlain) {
            start_ = b;
            line_.clear();
            parse_ = Parse::kAscii;
        } else if (parse_ == Parse::kAsciiSkip) {
            if (b == '\n') parse_ = Parse::kIdle;
        } else {
            ++stats_.strayBytes;
        }
        break;
    case Parse::kBinCode:
        code_ = b;
        need_ = commandDataLength(b);
        data_.clear();
        if (need_ < 0) {
            ++stats_.malformed;
            parse_ = Parse::kIdle;
        } else {
            parse_ = need_ > 0 ? Parse::kBinData : Parse::kBinChecksum;
        }
        break;
    case Parse::kBinData:
        data_.push_back(b);
        if (int(data_.size()) == need_) parse_ = Parse::kBinChecksum;
        break;
    case Parse::kBinChecksum: {
        // Back to idle before any check, so a bad checksum also leaves the receiver ready for the
        // next command.
        parse_ = Parse::kIdle;
        // The sum starts from the code and leaves out the start byte: code 0xDD with data 00 00 00
        // 02 needs checksum 0xDF.
        unsigned sum = code_;
        for (uint8_t d : data_) sum += d;
        if (uint8_t(sum) != b) {
            ++stats_.badChecksums;
            break;
        }
        std::vector<uint32_t> args;
        // Brings binary data into the shape the ASCII parser delivers, one number per argument:
        // single bytes for slots and interrupt, big-endian words otherwise. Twelve timing bytes
        // become three words.
        switch (code_) {
        case kCmdStreamSlots:
        case kCmdInterrupt:
            args.assign(data_.begin(), data_.end());
            break;
        default:
            for (size_t i = 0; i + 4 <= data_.size(); i += 4) args.push_back(be32(&data_[i]));
        }
        // The form letter tells execute how to answer: B or b for binary, T or t for text. Upper
        // case means a set-up command is acknowledged as well.
        execute(code_, args, data_, start_ == kStartWithHeader ? 'B' : 'b', ps);
        break;
    }
    case Parse::kAscii:
        if (b == '\n') {
            parse_ = Parse::kIdle;
            uint8_t code = 0;
            std::vector<uint32_t> args;
            if (!parseAsciiLine(line_, code, args)) {
                ++stats_.malformed;
                break;
            }
            execute(code, args, {}, start_ == kAsciiWithHeader ? 'T' : 't', ps);
        } else if (b == '\r') {
        } else if (b == kAsciiWithHeader || b == kAsciiPlain) {
            ++stats_.malformed; // a new line before this one ended
            start_ = b;
            line_.clear();
        } else if (b == kStartWithHeader || b == kStartPlain) {
            ++stats_.malformed; // a binary command before the line ended
            start_ = b;
            parse_ = Parse::kBinCode;
        } else if (b < 0x20 || b >= 0x7F || line_.size() >= 64) {
            // Control characters, non-ASCII bytes or a 65th character spoil the line. Skipping to
            // the newline counts it as malformed once rather than per byte.
            ++stats_.malformed;
            parse_ = Parse::kAsciiSkip;
        } else {
            line_.push_back(char(b));
        }
        break;
    }
}

// ---- carrying out commands -------------------------------------------------------------------

bool SensorModel::apply(uint8_t code, const std::vector<uint32_t> &a,
                        const std::vector<uint8_t> &, uint64_t ps) {
    // The arguments are indexed without a size check; both parsers have already matched their
    // number to the code. Each case validates before it writes, so a refused command leaves the
    // settings as they were.
    switch (code) {
    case kCmdHeaderOptions:
        if (a[0] & ~uint32_t(kHdrAll)) return false;
        set_.headerOptions = a[0];
        return true;
    case kCmdStreamSlots:
        // The whole list is checked before any slot changes. ASCII numbers can exceed a byte;
        // without the 0xFF test, 294 would be cut to 0x26 and taken as a gyro slot.
        for (uint32_t s : a)
            if (s > 0xFF || (s != kEmptySlot && readingSize(uint8_t(s)) < 0)) return false;
        for (int i = 0; i < kSlotCount; ++i) set_.slots[i] = uint8_t(a[size_t(i)]);
        return true;
    case kCmdStreamTiming:
        if (a[0] == 0) return false;
        set_.intervalUs = a[0];
        set_.durationUs = a[1];
        set_.delayUs = a[2];
        return true;
    case kCmdStartStream:
        // The first packet is only scheduled here, even with no delay, so the answer to this
        // command is queued ahead of it. A duration of 0 is accepted and sends nothing.
        streamStartPs_ = ps + uint64_t(set_.delayUs) * kPsPerUs;
        packetIndex_ = 0;
        streaming_ = set_.durationUs > 0;
        nextPacketPs_ = streaming_ ? streamStartPs_ : kNoEvent;
        return true;
    case kCmdStopStream:
        streaming_ = false;
        nextPacketPs_ = kNoEvent;
        return true;
    case kCmdSetTimeStamp:
        tsBaseUs_ = a[0];
        tsBasePs_ = ps;
        return true;
    case kCmdBaud:
        if (a[0] == 0) return false;
        requestedBaud_ = a[0];
        return true;
    case kCmdInterrupt:
        if (a[0] > 0xFF || a[1] > 0xFF) return false;
        intMode_ = uint8_t(a[0]);
        intPin_ = uint8_t(a[1]);
        return true;
    case kCmdReset:
        // Only the stream stops at once. The reset itself waits in resetAfterPs_, because
        // startReset would clear the queue and lose the answer.
        streaming_ = false;
        nextPacketPs_ = kNoEvent;
        return true;
    default:
        return readingSize(code) > 0;
    }
}

void SensorModel::execute(uint8_t code, const std::vector<uint32_t> &args,
                          const std::vector<uint8_t> &raw, char form, uint64_t ps) {
    // Settings change before the answer is built, so the answer to a header options command
    // already has the new header, and one to a time stamp command shows the new time.
    if (!apply(code, args, raw, ps)) {
        ++stats_.refused;
        return;
    }
    ++stats_.commandsParsed;
    if (readingSize(code) > 0) {
        Sample s = sample(ps);
        if (form == 'B' || form == 'b') {
            std::vector<uint8_t> data;
            appendReading(code, s, data);
            if (form == 'B') {
                sendPacket(code, data, ps);
            } else {
                enqueue(data, ps);
            }
        } else {
            std::string text;
            char buf[32];
            for (float v : readingValues(code, s)) {
                std::snprintf(buf, sizeof buf, "%s%.6f", text.empty() ? "" : ",", double(v));
                text += buf;
            }
            sendText(text + "\r\n", ps);
        }
        ++stats_.answers;
    } else if (form == 'B') {
        sendPacket(code, {}, ps);
        ++stats_.answers;
    } else if (form == 'T') {
        sendText("\r\n", ps);
        ++stats_.answers;
    }
    // Must follow the queuing above, so that lineFreePs_ includes the answer. On an idle line ps
    // is the later time.
    if (code == kCmdReset) resetAfterPs_ = std::max(ps, ceilPs(lineFreePs_));
}

// The tests run from the lowest option bit up, which fixes the field order. With options 0x41 a
// gyro answer is 00 0C and 12 data bytes. Eight quaternion slots make 128 bytes, so the length
// fits its byte.
void SensorModel::sendPacket(uint8_t echo, const std::vector<uint8_t> &data, uint64_t ps) {
    std::vector<uint8_t> p;
    uint32_t o = set_.headerOptions;
    unsigned sum = 0;
    for (uint8_t d : data) sum += d;
    if (o & kHdrAck) p.push_back(0x00);
    if (o & kHdrTimeStamp) putBe32(p, timeStampUs(ps));
    if (o & kHdrEcho) p.push_back(echo);
    if (o & kHdrChecksum) p.push_back(uint8_t(sum));
    if (o & kHdrId) p.push_back(kIdByte);
    if (o & kHdrSerial) p.push_back(params_.serialNumber);
    if (o & kHdrLength) p.push_back(uint8_t(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    enqueue(p, ps);
}

void SensorModel::sendText(const std::string &s, uint64_t ps) {
    enqueue(std::vector<uint8_t>(s.begin(), s.end()), ps);
}

// ---- readings --------------------------------------------------------------------------------

SensorModel::Sample SensorModel::sample(uint64_t ps) {
    motion::MotionSample m = motion_->at(motionTimeS(ps));
    double sampleS = set_.intervalUs * 1e-6;
    // The error model gets the real time since the last sample, so skipped packets lengthen the
    // step: after three skipped at 10 ms it is 40 ms. The first sample, or one earlier than the
    // last, uses the nominal interval.
    double elapsedS = lastSamplePs_ == kNoEvent || ps < lastSamplePs_
                          ? sampleS
                          : double(ps - lastSamplePs_) / double(kPsPerS);
    lastSamplePs_ = ps;
    Sample s;
    s.f = m.specificForce;
    s.w = m.angularRate;
    s.t = m.t;
    s.ps = ps;
    if (m.truth.hasAttitude) {
        s.q = m.truth.attitude;
    } else {
        // Level the specific force (it points up, −z of a level body).
        double roll = std::atan2(-s.f.y, -s.f.z);
        // The root is not negative, which keeps pitch within ±90°. At 30° of pitch, x is 4.9 and z
        // is -8.5, and atan2(4.9, 8.5) returns 30°.
        double pitch = std::atan2(s.f.x, std::sqrt(s.f.y * s.f.y + s.f.z * s.f.z));
        s.q = motion::quatFromEuler(roll, pitch, 0.0);
    }
    // Applied after the attitude is settled, so quaternion, Euler and compass readings carry none
    // of these errors.
    errors_.apply(elapsedS, sampleS, s.f, s.w);
    return s;
}

std::vector<float> SensorModel::readingValues(uint8_t code, const Sample &s) const {
    // Counts per rad/s: 57.296 / 0.07 is about 818.5.
    const double rawGyro = (180.0 / motion::kPi) / kRawGyroDegPerCount;
    switch (code) {
    case kCmdQuaternion: return {float(s.q.x), float(s.q.y), float(s.q.z), float(s.q.w)};
    case kCmdEuler: {
        motion::Euler e = motion::eulerFromQuat(s.q);
        return {float(e.pitch), float(e.yaw), float(e.roll)};
    }
    case kCmdGyro: return {float(s.w.x), float(s.w.y), float(s.w.z)};
    case kCmdAccel: return {float(s.f.x), float(s.f.y), float(s.f.z)};
    case kCmdCompass: {
        // The field is given in the navigation frame and turned into the body frame by the inverse
        // attitude. A level module facing north reads about (0.940, 0, 0.342).
        Vec3 m = motion::rotateInverse(
            s.q, Vec3{std::cos(kMagInclinationRad), 0.0, std::sin(kMagInclinationRad)});
        return {float(m.x), float(m.y), float(m.z)};
    }
    case kCmdTemperature: {
        // Warm-up counts from time zero of the timeline, so a reset does not restart it. After 900
        // s the reading is about 79.3, approaching 80.6.
        double on = double(s.ps) / double(kPsPerS);
        return {float(77.0 + 3.6 * (1.0 - std::exp(-on / 900.0)))};
    }
    case kCmdRawGyro:
        return {float(s.w.x * rawGyro), float(s.w.y * rawGyro), float(s.w.z * rawGyro)};
    case kCmdRawAccel:
        return {float(s.f.x * kRawAccelCountsPerMs2), float(s.f.y * kRawAccelCountsPerMs2),
                float(s.f.z * kRawAccelCountsPerMs2)};
    default: return {};
    }
}

void SensorModel::appendReading(uint8_t code, const Sample &s, std::vector<uint8_t> &out) const {
    for (float v : readingValues(code, s)) putFloat(out, v);
}

std::vector<uint8_t> SensorModel::readingBytes(uint8_t code, uint64_t ps) {
    std::vector<uint8_t> out;
    appendReading(code, sample(ps), out);
    return out;
}

// ---- streaming -------------------------------------------------------------------------------

void SensorModel::streamPacket(uint64_t ps) {
    // Set before the stall check, so a stall at motion time 0 already covers this packet. Motion
    // starts even if the packet is then skipped.
    if (!motionStarted()) motionStartPs_ = ps;
    if (inWindow(FaultSpec::kStall, ps)) {
        ++stats_.packetsStalled;
    } else if (line_q_.size() > params_.maxQueuedBytes) {
        ++stats_.packetsDropped;
    } else {
        // One sample serves all slots, so the readings in a packet belong to the same instant.
        Sample s = sample(ps);
        std::vector<uint8_t> data;
        for (uint8_t code : set_.slots)
            if (code != kEmptySlot) appendReading(code, s, data);
        sendPacket(kStreamEcho, data, ps);
        ++stats_.packetsStreamed;
    }
    // Skipped packets count too, and due times are computed from the stream start, so neither
    // skipping nor rounding shifts the schedule. With interval 10000 and duration 25000, packets
    // go at 0, 10000 and 20000.
    ++packetIndex_;
    uint64_t offsetUs = packetIndex_ * uint64_t(set_.intervalUs);
    if (set_.durationUs != 0xFFFFFFFFu && offsetUs >= set_.durationUs) {
        streaming_ = false;
        nextPacketPs_ = kNoEvent;
    } else {
        nextPacketPs_ = streamStartPs_ + offsetUs * kPsPerUs;
    }
}

// ---- the line --------------------------------------------------------------------------------

void SensorModel::enqueue(const std::vector<uint8_t> &bytes, uint64_t readyPs) {
    const double bytePs = byteTimeS() * double(kPsPerS);
    // Times stay in double because a byte time is rarely a whole number of picoseconds; rounding
    // each one would make the line drift.
    double t = std::max(double(readyPs), lineFreePs_);
    for (uint8_t b : bytes) {
        bool deliver = true;
        // A dropped byte is still queued and takes its time on the line, leaving a hole instead of
        // pulling later bytes forward. A rate of 0 draws no random number.
        if (dropRate_ > 0.0 && uniform() < dropRate_) {
            deliver = false;
            ++stats_.bytesDropped;
        }
        if (bitFlipRate_ > 0.0) {
            for (int bit = 0; bit < 8; ++bit) {
                if (uniform() < bitFlipRate_) {
                    b ^= uint8_t(1u << bit);
                    ++stats_.bitsFlipped;
                }
            }
        }
        t += bytePs;
        line_q_.push_back({b, t, deliver});
        ++stats_.bytesQueued;
        // An inserted byte takes a byte time of its own and delays what follows.
        if (insertRate_ > 0.0 && uniform() < insertRate_) {
            t += bytePs;
            line_q_.push_back({uint8_t(faultRng_()), t, true});
            ++stats_.bytesInserted;
        }
    }
    lineFreePs_ = t;
}

void SensorModel::startReset(uint64_t ps) {
    resetAfterPs_ = kNoEvent;
    line_q_.clear();
    // The cleared backlog must not hold up later output, so the line counts as free from now.
    lineFreePs_ = double(ps);
    streaming_ = false;
    nextPacketPs_ = kNoEvent;
    parse_ = Parse::kIdle;
    resetUntilPs_ = ps + uint64_t(std::llround(params_.resetSilenceS * double(kPsPerS)));
    ++stats_.resets;
}

void SensorModel::endReset() {
    set_ = SensorSettings{};
    // Reads resetUntilPs_ before it is cleared below; otherwise the time stamp would stay at 0.
    // motionStartPs_ is left alone, so motion runs on through a reset.
    tsBasePs_ = resetUntilPs_;
    tsBaseUs_ = 0;
    requestedBaud_ = 0;
    intMode_ = intPin_ = 0;
    resetUntilPs_ = kNoEvent;
}

void SensorModel::resetNow(uint64_t ps) {
    // Delivers bytes that end by ps before the queue is cleared.
    advanceTo(ps);
    startReset(ps);
}

uint64_t SensorModel::nextEventPs() const {
    uint64_t t = kNoEvent;
    if (!line_q_.empty()) t = std::min(t, ceilPs(line_q_.front().endPs));
    if (streaming_) t = std::min(t, nextPacketPs_);
    t = std::min(t, resetAfterPs_);
    t = std::min(t, resetUntilPs_);
    if (nextNoisePs_ != kNoEvent) t = std::min(t, nextNoisePs_);
    // Stalls are absent because they are no events; streamPacket checks their window when a packet
    // falls due.
    for (const TimedFault &f : timed_)
        if (!f.done && (f.spec.kind == FaultSpec::kBurst || f.spec.kind == FaultSpec::kReset))
            t = std::min(t, faultStartPs(f.spec));
    return t;
}

void SensorModel::advanceTo(uint64_t ps) {
    const double bytePs = byteTimeS() * double(kPsPerS);
    while (true) {
        // Looked up afresh on each pass, since handling one event can add or cancel others. At
        // equal times queued bytes go first, so a reset's answer is complete before startReset
        // clears the line.
        uint64_t t = nextEventPs();
        if (t == kNoEvent || t > ps) break;
        if (!line_q_.empty() && ceilPs(line_q_.front().endPs) == t) {
            LineByte lb = line_q_.front();
            line_q_.pop_front();
            // Bytes ending inside a noise burst are removed without being delivered or counted as
            // sent.
            bool drowned = noiseEndPs_ != kNoEvent && t < noiseEndPs_;
            if (lb.deliver && !drowned) {
                ++stats_.bytesSent;
                if (out_) out_(lb.byte, params_.baud);
            }
            continue;
        }
        if (nextNoisePs_ == t) {
            ++stats_.noiseBytes;
            if (out_) out_(uint8_t(faultRng_()), params_.baud);
            // Steps the exact time and rounds only the due time, so rounding errors do not add up.
            noiseNextExact_ += bytePs;
            nextNoisePs_ = ceilPs(noiseNextExact_);
            if (nextNoisePs_ >= noiseEndPs_) nextNoisePs_ = kNoEvent; // the line drowns until the end
            continue;
        }
        bool handled = false;
        for (TimedFault &f : timed_) {
            if (f.done || faultStartPs(f.spec) != t) continue;
            if (f.spec.kind == FaultSpec::kReset) {
                // Marked done before the next pass, or nextEventPs would report this fault again
                // and the loop would not end.
                f.done = true;
                ++stats_.faultResets;
                startReset(t);
                handled = true;
                break;
            }
            if (f.spec.kind == FaultSpec::kBurst) {
                f.done = true;
                uint64_t end = t + uint64_t(std::llround(f.spec.durationS * double(kPsPerS)));
                // Overlapping bursts merge to the later end: one until 1.010 s and one from 1.005
                // s to 1.025 s give noise until 1.025 s. A shorter second burst does not cut the
                // first.
                noiseEndPs_ = noiseEndPs_ == kNoEvent || noiseEndPs_ <= t ? end : std::max(noiseEndPs_, end);
                // Noise already running keeps its rhythm. Otherwise the first noise byte ends one
                // byte time after the start, so a burst shorter than that sends none but still
                // drowns real bytes.
                if (nextNoisePs_ == kNoEvent) {
                    noiseNextExact_ = double(t) + bytePs;
                    nextNoisePs_ = ceilPs(noiseNextExact_);
                    if (nextNoisePs_ >= noiseEndPs_) nextNoisePs_ = kNoEvent;
                }
                handled = true;
                break;
            }
        }
        if (handled) continue;
        if (resetAfterPs_ == t) {
            startReset(t);
            continue;
        }
        if (resetUntilPs_ == t) {
            endReset();
            continue;
        }
        if (streaming_ && nextPacketPs_ == t) {
            streamPacket(t);
            continue;
        }
        break; // nothing matched: cannot happen, but never spin
    }
}

} // namespace sensor
