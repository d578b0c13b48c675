/*
 * Turns one packet payload into one reply payload: handle() picks the command by its first
 * character, helpers parse the arguments, and the Target behind t_ does the work. The returned
 * Action tells the caller what follows the reply, such as the next packet, a detach or the end of
 * the run. Nothing is kept here between packets, so breakpoints, registers and the last stop live
 * in the target. The number parsers advance a shared position, which lets commands check
 * separators and reject trailing text.
 */
#include "session.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "register_layout.h"
#include "rsp_framing.h"
#include "target_xml.h"

namespace gdb {

namespace {

const char kMalformed[] = "E01";
const char kNoMemory[] = "E14";
const char kRefused[] = "E22";
// The largest memory block read or written in one packet (its hex fills a packet).
constexpr uint32_t kMaxMemory = uint32_t(kMaxPacket / 2 - 32);

// Parse a hex number from s at pos up to a character not a hex digit; false if there is none
// or it does not fit in 32 bits.
bool hexNumber(const std::string &s, size_t &pos, uint32_t &v) {
    size_t start = pos;
    uint64_t x = 0;
    while (pos < s.size() && hexDigit(s[pos]) >= 0) {
        x = x << 4 | uint64_t(hexDigit(s[pos]));
        // Tested after each digit, so x has at most 32 bits before a shift and cannot wrap.
        // Leading zeros are harmless, while "100000000" fails at its ninth digit.
        if (x > 0xFFFFFFFFu) return false;
        ++pos;
    }
    v = uint32_t(x);
    return pos > start;
}

// On a mismatch pos stays put, so callers can chain these calls with || and stop at the first
// failure.
bool expect(const std::string &s, size_t &pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// Lowest byte first: 0x20000100 with 32 bits becomes "00010020". bits must be a multiple of 8 and
// at most 64, the size of b.
std::string littleEndianHex(uint64_t v, int bits) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
    return toHex(b, size_t(bits / 8));
}

// The inverse of littleEndianHex. The limit of 16 digits keeps the shift below 64, and v is
// untouched on failure.
bool parseLittleEndian(const std::string &hex, uint64_t &v) {
    std::string bytes;
    if (hex.empty() || hex.size() > 16 || !fromHex(hex, bytes)) return false;
    v = 0;
    for (size_t i = 0; i < bytes.size(); ++i) v |= uint64_t(uint8_t(bytes[i])) << (8 * i);
    return true;
}

} // namespace

std::string Session::stopReply(const StopInfo &s) {
    char b[64];
    switch (s.kind) {
    // The mask keeps the code to two digits: exit code -1 becomes "Wff".
    case StopInfo::kExited: std::snprintf(b, sizeof b, "W%02x", unsigned(s.exitCode) & 0xFFu); return b;
    case StopInfo::kTerminated: std::snprintf(b, sizeof b, "X%02x", unsigned(s.signal) & 0xFFu); return b;
    case StopInfo::kStopped: break;
    }
    std::snprintf(b, sizeof b, "T%02x", unsigned(s.signal) & 0xFFu);
    std::string r = b;
    if (!s.watchKind.empty()) {
        // The address is a plain hex number, not byte-swapped like a register value: signal 5 and
        // "watch" at 0x20000010 give "T05watch:20000010;".
        std::snprintf(b, sizeof b, "%s:%x;", s.watchKind.c_str(), s.watchAddress);
        r += b;
    }
    return r;
}

Session::Action Session::handle(const std::string &p, std::string &reply) {
    reply.clear();
    if (p.empty()) return kReply;
    std::string args = p.substr(1);
    switch (p[0]) {
    case '?': reply = stopReply(t_.lastStop()); return kReply;
    case 'g': reply = readRegisters(); return kReply;
    case 'G': reply = writeRegisters(args); return kReply;
    case 'p': {
        size_t pos = 0;
        uint32_t n = 0;
        uint64_t v = 0;
        // The range test below has to precede registerDef(), which indexes its table unchecked;
        // comparing unsigned also stops a huge n from turning negative in the cast.
        if (!hexNumber(args, pos, n) || pos != args.size()) reply = kMalformed;
        else if (n >= uint32_t(kRegCount) || !t_.readRegister(int(n), v)) reply = kRefused;
        else reply = littleEndianHex(v, registerDef(int(n)).bits);
        return kReply;
    }
    case 'P': {
        size_t pos = 0;
        uint32_t n = 0;
        uint64_t v = 0;
        // The value must have exactly the register's width, 8 digits for r0 and 16 for d0:
        // "P0=00010020" puts 0x20000100 in r0.
        if (!hexNumber(args, pos, n) || !expect(args, pos, '=')) reply = kMalformed;
        else if (n >= uint32_t(kRegCount)) reply = kRefused;
        else if (args.size() - pos != size_t(registerDef(int(n)).bits / 4) || !parseLittleEndian(args.substr(pos), v))
            reply = kMalformed;
        else reply = t_.writeRegister(int(n), v) ? "OK" : kRefused;
        return kReply;
    }
    case 'm': reply = readMemory(args); return kReply;
    case 'M': reply = writeMemory(args, false); return kReply;
    case 'X': reply = writeMemory(args, true); return kReply;
    case 'Z': reply = breakpoint(args, true); return kReply;
    case 'z': reply = breakpoint(args, false); return kReply;
    case 'c': return resume(args, false, reply);
    case 's': return resume(args, true, reply);
    case 'C': case 'S': { // "Csig[;addr]": no signal is delivered to this target
        size_t semi = args.find(';');
        return resume(semi == std::string::npos ? "" : args.substr(semi + 1), p[0] == 'S', reply);
    }
    case 'H': case 'T': reply = "OK"; return kReply; // one thread
    case 'D': reply = "OK"; return kDetach;
    case 'k': return kKill;
    case 'q': case 'Q': reply = query(p); return kReply;
    case 'v':
        if (p.rfind("vKill", 0) == 0) return kKill;
        if (p == "vCont?") {
            // Without this GDB steps by planting breakpoints at the next instructions itself.
            reply = "vCont;c;C;s;S";
            return kReply;
        }
        if (p.rfind("vCont;", 0) == 0) {
            // One thread: the first action decides ("vCont;s:1;c" steps it).
            char a = p.size() > 6 ? p[6] : 0;
            // Only the letter counts, so the signal in "vCont;C05" is dropped as it is for 'C'. A
            // bare "vCont;" leaves a at 0 and is malformed.
            if (a == 's' || a == 'S') return resume("", true, reply);
            if (a == 'c' || a == 'C') return resume("", false, reply);
            reply = kMalformed;
            return kReply;
        }
        reply = "";
        return kReply;
    default: reply = ""; return kReply;
    }
}

Session::Action Session::resume(const std::string &args, bool step, std::string &reply) {
    // "c[addr]": resume at addr if given.
    if (!args.empty()) {
        size_t pos = 0;
        uint32_t addr = 0;
        if (!hexNumber(args, pos, addr) || pos != args.size()) {
            reply = kMalformed;
            return kReply;
        }
        // 15 is the pc's index in the register table (target_xml.cpp). It is set only after the
        // whole address has parsed, and before the target runs.
        t_.writeRegister(15, addr);
    }
    // Blocks until the target stops, so the answer to 'c' or 's' is the stop report itself.
    StopInfo s = t_.resume(step);
    reply = stopReply(s);
    return s.kind == StopInfo::kStopped ? kReply : kEnded;
}

// Values are joined in register-number order without separators, each as wide as its table entry;
// writeRegisters() cuts the string up by the same layout.
std::string Session::readRegisters() {
    std::string r;
    for (int i = 0; i < kRegCount; ++i) {
        uint64_t v = 0;
        if (!t_.readRegister(i, v)) return kRefused;
        r += littleEndianHex(v, registerDef(i).bits);
    }
    return r;
}

std::string Session::writeRegisters(const std::string &hex) {
    size_t pos = 0;
    // Everything is parsed before the first write, so a packet that is too short, too long or not
    // hex changes no register.
    std::vector<uint64_t> values;
    for (int i = 0; i < kRegCount; ++i) {
        size_t n = size_t(registerDef(i).bits / 4);
        if (pos + n > hex.size()) return kMalformed;
        uint64_t v = 0;
        if (!parseLittleEndian(hex.substr(pos, n), v)) return kMalformed;
        values.push_back(v);
        pos += n;
    }
    if (pos != hex.size()) return kMalformed;
    for (int i = 0; i < kRegCount; ++i)
        if (!t_.writeRegister(i, values[size_t(i)])) return kRefused;
    return "OK";
}

std::string Session::readMemory(const std::string &args) {
    size_t pos = 0;
    uint32_t addr = 0, len = 0;
    if (!hexNumber(args, pos, addr) || !expect(args, pos, ',') || !hexNumber(args, pos, len) || pos != args.size())
        return kMalformed;
    if (len > kMaxMemory) len = kMaxMemory; // the debugger asks again for the rest
    // Added in 64 bits so the sum cannot wrap: 0xfffffff0 plus 0x10 just passes, one byte more is
    // refused.
    if (uint64_t(addr) + len > 0x100000000ull) return kNoMemory;
    std::vector<uint8_t> buf(len);
    if (len && !t_.readMemory(addr, buf.data(), len)) return kNoMemory;
    return toHex(buf.data(), len);
}

std::string Session::writeMemory(const std::string &args, bool binary) {
    size_t pos = 0;
    uint32_t addr = 0, len = 0;
    if (!hexNumber(args, pos, addr) || !expect(args, pos, ',') || !hexNumber(args, pos, len) || !expect(args, pos, ':'))
        return kMalformed;
    std::string data = args.substr(pos), bytes;
    // 'M' carries hex and 'X' raw bytes; past this block data is raw either way, so the length
    // check compares bytes with bytes.
    if (!binary) {
        if (!fromHex(data, bytes)) return kMalformed;
        data.swap(bytes);
    }
    if (data.size() != len) return kMalformed;
    if (uint64_t(addr) + len > 0x100000000ull) return kNoMemory;
    // A zero length skips the target and answers OK, which is how GDB probes for 'X' support.
    if (len && !t_.writeMemory(addr, reinterpret_cast<const uint8_t *>(data.data()), len)) return kNoMemory;
    return "OK";
}

// "Ztype,addr,kind[;cond...]": kind is the breakpoint's size or the watched length.
std::string Session::breakpoint(const std::string &args, bool on) {
    size_t pos = 0;
    uint32_t type = 0, addr = 0, kind = 0;
    if (!hexNumber(args, pos, type) || !expect(args, pos, ',') || !hexNumber(args, pos, addr) ||
        !expect(args, pos, ',') || !hexNumber(args, pos, kind) || (pos != args.size() && args[pos] != ';'))
        return kMalformed;
    // Checked before the cast, so BreakType only takes its named values; the empty reply marks the
    // type as unsupported.
    if (type > 4) return "";
    return t_.setBreak(BreakType(type), addr, kind, on) ? "OK" : kRefused;
}

std::string Session::query(const std::string &p) {
    if (p.rfind("qSupported", 0) == 0) {
        char b[96];
        // GDB requests the two documents only if they are announced here, so keep this list in
        // step with the qXfer branches below.
        std::snprintf(b, sizeof b, "PacketSize=%zx;qXfer:features:read+;qXfer:memory-map:read+", kMaxPacket);
        return b;
    }
    if (p.rfind("qXfer:features:read:", 0) == 0) {
        std::string rest = p.substr(std::strlen("qXfer:features:read:"));
        size_t colon = rest.find(':');
        if (colon == std::string::npos) return kMalformed;
        if (rest.substr(0, colon) != "target.xml") return "E00";
        return xfer(targetDescription(), rest.substr(colon + 1));
    }
    if (p.rfind("qXfer:memory-map:read::", 0) == 0)
        return xfer(memoryMap(), p.substr(std::strlen("qXfer:memory-map:read::")));
    if (p.rfind("qRcmd,", 0) == 0) {
        std::string cmd;
        if (!fromHex(p.substr(6), cmd)) return kMalformed;
        std::string out = t_.monitor(cmd);
        // A silent command needs "OK", because an empty reply would mean that qRcmd is
        // unsupported.
        return out.empty() ? "OK" : toHex(out);
    }
    if (p == "qAttached") return "1";
    if (p == "qfThreadInfo") return "m1";
    if (p == "qsThreadInfo") return "l";
    if (p == "qC") return "QC1";
    if (p == "qSymbol::") return "OK";
    return "";
}

// "offset,length" of a document: 'm' and a part, or 'l' and the last part.
std::string Session::xfer(const std::string &doc, const std::string &range) {
    size_t pos = 0;
    uint32_t off = 0, len = 0;
    if (!hexNumber(range, pos, off) || !expect(range, pos, ',') || !hexNumber(range, pos, len) || pos != range.size())
        return kMalformed;
    // Also keeps substr() from throwing on an offset past the end.
    if (off >= doc.size()) return "l";
    // Escapes can double the part's size in the packet.
    len = std::min<uint32_t>(len, uint32_t(kMaxPacket / 2 - 16));
    std::string part = doc.substr(off, len);
    // For a 5000-byte document, "137e,100" (offset 4990, 256 bytes) yields the last 10 bytes
    // behind an 'l'.
    return (off + part.size() >= doc.size() ? "l" : "m") + part; // framePacket escapes it
}

} // namespace gdb
