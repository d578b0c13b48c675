/*
 * Converts fault text to a FaultSpec and back. parseFault() splits at the first colon and follows
 * one of two forms: a single rate, or a time with an optional m prefix and, for burst and stall, a
 * duration. describeFault() writes the same forms.
 */
#include "line_faults.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sensor {

namespace {

bool number(const std::string &s, double &v) {
    if (s.empty()) return false;
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // The whole text must be used up and finite, so "1x", "nan" and "inf" fail.
    return end == s.c_str() + s.size() && std::isfinite(v);
}

} // namespace

bool parseFault(const std::string &text, FaultSpec &f, std::string &err) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        err = "fault '" + text + "': expected KIND:VALUE";
        return false;
    }
    std::string kind = text.substr(0, colon), arg = text.substr(colon + 1);
    // Clears what an earlier parse left. After a failure f may be partly filled, so it counts only
    // when true is returned.
    f = FaultSpec{};
    if (kind == "bitflip" || kind == "drop" || kind == "insert") {
        f.kind = kind == "bitflip" ? FaultSpec::kBitFlip
                                   : (kind == "drop" ? FaultSpec::kDrop : FaultSpec::kInsert);
        if (!number(arg, f.rate) || f.rate < 0.0 || f.rate > 1.0) {
            err = "fault '" + text + "': rate must be a number from 0 to 1";
            return false;
        }
        return true;
    }
    if (kind == "burst" || kind == "stall" || kind == "reset") {
        f.kind = kind == "burst" ? FaultSpec::kBurst
                                 : (kind == "stall" ? FaultSpec::kStall : FaultSpec::kReset);
        // "m20,0.5" sets motionTime and leaves "20" as the time and "0.5" as the duration.
        if (!arg.empty() && arg[0] == 'm') {
            f.motionTime = true;
            arg = arg.substr(1);
        }
        std::string at = arg, dur;
        size_t comma = arg.find(',');
        if (comma != std::string::npos) {
            at = arg.substr(0, comma);
            dur = arg.substr(comma + 1);
        }
        bool wantDuration = f.kind != FaultSpec::kReset;
        // The comma must be there exactly when the kind takes a duration: "burst:3" and
        // "reset:3,1" are both refused.
        if (!number(at, f.atS) || f.atS < 0.0 || (wantDuration != (comma != std::string::npos)) ||
            (wantDuration && (!number(dur, f.durationS) || f.durationS <= 0.0))) {
            err = "fault '" + text + "': expected " + kind +
                  (wantDuration ? ":T,DUR" : ":T") + " with T >= 0 s" +
                  (wantDuration ? " and DUR > 0 s" : "");
            return false;
        }
        return true;
    }
    err = "fault '" + text + "': unknown kind (bitflip, drop, insert, burst, stall, reset)";
    return false;
}

std::string describeFault(const FaultSpec &f) {
    // Indexed by Kind, so the order must match the enum.
    static const char *names[] = {"bitflip", "drop", "insert", "burst", "stall", "reset"};
    char buf[96];
    // Relies on the three rate kinds coming first in the enum.
    if (f.kind <= FaultSpec::kInsert) {
        std::snprintf(buf, sizeof buf, "%s:%g", names[f.kind], f.rate);
    } else if (f.kind == FaultSpec::kReset) {
        std::snprintf(buf, sizeof buf, "reset:%s%g", f.motionTime ? "m" : "", f.atS);
    } else {
        std::snprintf(buf, sizeof buf, "%s:%s%g,%g", names[f.kind], f.motionTime ? "m" : "", f.atS,
                      f.durationS);
    }
    return buf;
}

} // namespace sensor
