/*
 * Takes packets apart and puts them together. feed() is a state machine that goes from idle
 * through the payload to the two checksum digits, and reports an event once a packet or a lone
 * control byte is complete. framePacket() does the reverse in one pass over the payload.
 */
#include "rsp_framing.h"

namespace gdb {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

PacketReader::Event PacketReader::feed(uint8_t b) {
    // '$' always starts a packet, even inside one: the debugger gave up on the previous one.
    if (b == '$' && state_ != kSum1 && state_ != kSum2) {
        state_ = kData;
        payload_.clear();
        sum_ = 0;
        overflow_ = false;
        return kNothing;
    }
    switch (state_) {
    case kIdle:
        if (b == 0x03) return kInterrupt;
        if (b == '+') return kAck;
        if (b == '-') return kNak;
        return kNothing; // noise between packets
    case kData:
        if (b == '#') {
            state_ = kSum1;
            return kNothing;
        }
        // The sum covers the bytes as sent, so the escape mark and the still escaped byte both
        // count. In $OK#9a, 0x4f + 0x4b = 0x9a.
        sum_ = uint8_t(sum_ + b);
        if (b == '}') {
            state_ = kEscape;
            return kNothing;
        }
        // Past the limit, bytes are dropped but still summed, so the packet's end is found and its
        // checksum can be judged.
        if (payload_.size() >= kMaxPacket) overflow_ = true;
        else payload_.push_back(char(b));
        return kNothing;
    case kEscape:
        sum_ = uint8_t(sum_ + b);
        state_ = kData;
        if (payload_.size() >= kMaxPacket) overflow_ = true;
        else payload_.push_back(char(b ^ 0x20));
        return kNothing;
    case kSum1:
        // A bad first digit is kept as -1 and judged with the second, so both checksum bytes are
        // consumed.
        sumHigh_ = hexDigit(char(b));
        state_ = kSum2;
        return kNothing;
    case kSum2: {
        state_ = kIdle;
        int d = hexDigit(char(b));
        // The checksum comes before the overflow test: a damaged packet is reported as such even
        // if it was also too long.
        bool good = sumHigh_ >= 0 && d >= 0 && (sumHigh_ << 4 | d) == sum_;
        if (!good) {
            payload_.clear();
            return kBadChecksum;
        }
        if (overflow_) {
            payload_.clear();
            return kOversized;
        }
        return kPacket;
    }
    }
    return kNothing;
}

std::string framePacket(const std::string &payload) {
    std::string out = "$";
    uint8_t sum = 0;
    for (char c : payload) {
        // An unescaped '*' in a reply would be read as run-length encoding. A '}' (0x7d) goes out
        // as '}' and ']' (0x5d).
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            out.push_back('}');
            sum = uint8_t(sum + '}');
            c = char(c ^ 0x20);
        }
        out.push_back(c);
        sum = uint8_t(sum + uint8_t(c));
    }
    static const char hex[] = "0123456789abcdef";
    out.push_back('#');
    out.push_back(hex[sum >> 4]);
    out.push_back(hex[sum & 15]);
    return out;
}

std::string toHex(const void *data, size_t len) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len; ++i) {
        out.push_back(hex[p[i] >> 4]);
        out.push_back(hex[p[i] & 15]);
    }
    return out;
}

std::string toHex(const std::string &s) { return toHex(s.data(), s.size()); }

bool fromHex(const std::string &hex, std::string &out) {
    // An odd length leaves out untouched; a bad digit leaves it with the bytes decoded so far.
    if (hex.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int a = hexDigit(hex[i]), b = hexDigit(hex[i + 1]);
        if (a < 0 || b < 0) return false;
        out.push_back(char(a << 4 | b));
    }
    return true;
}

} // namespace gdb
