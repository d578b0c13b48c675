/*
 * Turns a spec such as "name:f32x4" into an address, a type and an element count, and uses that to
 * move values between guest memory and text. parseVar builds the VarSpec that the read and write
 * functions rely on, and elementSize() sets the stride for all of them. Values pass through an
 * 8-byte buffer by memcpy, in the host's byte order. Bad specs and bad value text throw
 * std::runtime_error, while an unreadable element in readVar becomes an empty string.
 */
#include "probe.h"

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace core {

namespace {
struct TypeName {
    const char *name;
    VarSpec::Type type;
};
// parseVar compares the whole base text with these names, case included, so "F32" is refused. Its
// error message repeats the list by hand and must be kept in step.
const TypeName kTypes[] = {{"f32", VarSpec::kF32}, {"f64", VarSpec::kF64}, {"i32", VarSpec::kI32},
                           {"u32", VarSpec::kU32}, {"i16", VarSpec::kI16}, {"u16", VarSpec::kU16},
                           {"i8", VarSpec::kI8},   {"u8", VarSpec::kU8}};
} // namespace

// No result may exceed 8, the size of the raw buffers that callers fill. A type added to the enum
// but not here would count as one byte.
uint32_t VarSpec::elementSize() const {
    switch (type) {
    case kF64: return 8;
    case kF32: case kI32: case kU32: return 4;
    case kI16: case kU16: return 2;
    default: return 1;
    }
}

// Gives one column per element in the order readVar returns them. A count of one keeps the bare
// name, even when written as "x1".
std::vector<std::string> VarSpec::columns() const {
    if (count == 1) return {name};
    std::vector<std::string> c;
    for (uint32_t i = 0; i < count; ++i) c.push_back(name + "[" + std::to_string(i) + "]");
    return c;
}

// Colons pair up from the left: in "a:::b" the first two form a scope and the one at index 3 is
// the separator.
size_t singleColon(const std::string &s, size_t end, bool last) {
    end = std::min(end, s.size());
    size_t found = std::string::npos;
    for (size_t i = 0; i < end; ++i) {
        if (s[i] != ':') continue;
        // Both halves must lie before `end`; a ':' at end - 1 counts as single even if another
        // follows it.
        if (i + 1 < end && s[i + 1] == ':') {
            ++i; // a scope
            continue;
        }
        if (!last) return i;
        found = i;
    }
    return found;
}

VarSpec parseVar(const std::string &spec, const ElfImage &image) {
    VarSpec v;
    std::string type;
    // The last single colon splits name from type: "ns::v:u32" splits at index 5. With none, npos
    // makes the substr below take the whole spec as the name.
    size_t colon = singleColon(spec, std::string::npos, true);
    v.name = spec.substr(0, colon);
    if (colon != std::string::npos) type = spec.substr(colon + 1);
    auto sym = image.find(v.name);
    if (!sym) throw std::runtime_error("no symbol '" + v.name + "' in " + image.path());
    v.addr = sym->value;
    // "name:" with nothing after the colon also lands here and is treated as untyped.
    if (type.empty()) {
        if (sym->size == 1) v.type = VarSpec::kU8;
        else if (sym->size == 2) v.type = VarSpec::kI16;
        else {
            // A 12-byte symbol becomes three f32 and an 8-byte one two f32, not an f64. The
            // minimum of one covers symbols whose size is recorded as 0.
            v.type = VarSpec::kF32;
            v.count = std::max<uint32_t>(1, sym->size / 4);
        }
        return v;
    }
    v.typeGiven = true;
    // No type name contains an 'x', so the first one starts the element count.
    size_t x = type.find('x');
    std::string base = type.substr(0, x);
    bool known = false;
    for (const TypeName &t : kTypes)
        if (base == t.name) {
            v.type = t.type;
            known = true;
        }
    if (!known) throw std::runtime_error("unknown type '" + base + "' in '" + spec + "' (f32 f64 i32 u32 i16 u16 i8 u8)");
    if (x != std::string::npos) {
        char *end = nullptr;
        unsigned long n = std::strtoul(type.c_str() + x + 1, &end, 10);
        // "f32x" parses as 0 and is refused; "f32x-1" wraps to a huge unsigned value and fails the
        // upper bound.
        if (!end || *end || n == 0 || n > 4096) throw std::runtime_error("bad element count in '" + spec + "'");
        v.count = uint32_t(n);
    }
    return v;
}

// Empty items are skipped, so "a,,b" gives two specs and an empty list gives none. One bad item
// throws and discards the whole list.
std::vector<VarSpec> parseVarList(const std::string &list, const ElfImage &image) {
    std::vector<VarSpec> out;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ','))
        if (!item.empty()) out.push_back(parseVar(item, image));
    return out;
}

std::vector<std::string> readVar(const VarSpec &v, const Cpu &cpu) {
    std::vector<std::string> out;
    char buf[48];
    for (uint32_t i = 0; i < v.count; ++i) {
        uint8_t raw[8] = {};
        uint32_t a = v.addr + i * v.elementSize();
        // Reading element by element keeps the readable part of a range; the empty string holds
        // the place of a failed element so that results still line up with columns().
        if (!cpu.readMem(a, raw, v.elementSize())) {
            out.push_back("");
            continue;
        }
        switch (v.type) {
        // Nine significant digits for a float and seventeen for a double are enough to get the
        // same value back from the text.
        case VarSpec::kF32: { float f; std::memcpy(&f, raw, 4); std::snprintf(buf, sizeof buf, "%.9g", double(f)); break; }
        case VarSpec::kF64: { double d; std::memcpy(&d, raw, 8); std::snprintf(buf, sizeof buf, "%.17g", d); break; }
        case VarSpec::kI32: { int32_t x; std::memcpy(&x, raw, 4); std::snprintf(buf, sizeof buf, "%d", x); break; }
        case VarSpec::kU32: { uint32_t x; std::memcpy(&x, raw, 4); std::snprintf(buf, sizeof buf, "%u", x); break; }
        case VarSpec::kI16: { int16_t x; std::memcpy(&x, raw, 2); std::snprintf(buf, sizeof buf, "%d", x); break; }
        case VarSpec::kU16: { uint16_t x; std::memcpy(&x, raw, 2); std::snprintf(buf, sizeof buf, "%u", x); break; }
        case VarSpec::kI8: std::snprintf(buf, sizeof buf, "%d", int(int8_t(raw[0]))); break;
        case VarSpec::kU8: std::snprintf(buf, sizeof buf, "%u", unsigned(raw[0])); break;
        }
        out.push_back(buf);
    }
    return out;
}

int64_t readInt(const VarSpec &v, const Cpu &cpu) {
    uint8_t raw[8] = {};
    cpu.readMem(v.addr, raw, v.elementSize());
    switch (v.type) {
    // A float comes back as its bit pattern, not converted: 1.0f gives 1065353216. Untyped 4-byte
    // symbols are kF32, so an integer variable holding 5 still reads as 5.
    case VarSpec::kF32: case VarSpec::kI32: { int32_t x; std::memcpy(&x, raw, 4); return x; }
    case VarSpec::kU32: { uint32_t x; std::memcpy(&x, raw, 4); return x; }
    case VarSpec::kF64: { int64_t x; std::memcpy(&x, raw, 8); return x; }
    case VarSpec::kI16: { int16_t x; std::memcpy(&x, raw, 2); return x; }
    case VarSpec::kU16: { uint16_t x; std::memcpy(&x, raw, 2); return x; }
    case VarSpec::kI8: return int8_t(raw[0]);
    default: return raw[0];
    }
}

namespace {

// One element's bytes (little-endian) from its text.
void encodeElement(const VarSpec &v, const std::string &item, uint8_t raw[8]) {
    const char *s = item.c_str();
    char *end = nullptr;
    // The "0x" test keeps hex digits from looking like an exponent: "0x1e" is an integer, "1e3" is
    // not.
    bool integerText = item.find_first_of(".eEnN") == std::string::npos || item.rfind("0x", 0) == 0;
    bool asFloat = v.type == VarSpec::kF64 || (v.type == VarSpec::kF32 && (v.typeGiven || !integerText));
    if (asFloat) {
        double d = std::strtod(s, &end);
        // Rejects text with no number in it and text with anything left over, such as "1.5V".
        if (item.empty() || end == s || *end) throw std::runtime_error("bad number '" + item + "' for " + v.name);
        // nan and inf written as such are taken (a fault to inject); a finite number the type
        // cannot hold is not (1e99 would become inf in an f32, 1e400 is inf already).
        bool written = item.find_first_of("nNiI") != std::string::npos;
        if (!written && !std::isfinite(d)) throw std::runtime_error("'" + item + "' is too large for " + v.name);
        if (v.type == VarSpec::kF32) {
            // Checked while still a double, because converting an out-of-range value to float is
            // undefined.
            if (!written && std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
                throw std::runtime_error("'" + item + "' is too large for f32 " + v.name);
            float f = float(d);
            std::memcpy(raw, &f, 4);
        } else {
            std::memcpy(raw, &d, 8);
        }
        return;
    }
    // strtoll sets errno on overflow but does not clear it on success. Base 0 accepts "0x10" as 16
    // and reads "010" as octal 8.
    errno = 0;
    long long x = std::strtoll(s, &end, 0);
    if (item.empty() || end == s || *end) throw std::runtime_error("bad integer '" + item + "' for " + v.name);
    // Any value that fits the element's width, as a signed or an unsigned number (0xffffffff and
    // -1 are the same i32).
    unsigned bits = 8 * v.elementSize();
    // For 8 bits the range is -128 to 255 whatever the type's sign, so a u8 takes -1 and stores
    // 0xff.
    long long lo = -(1LL << (bits - 1)), hi = bits >= 64 ? LLONG_MAX : (1LL << bits) - 1;
    if (errno == ERANGE || x < lo || x > hi)
        throw std::runtime_error("'" + item + "' does not fit the " + std::to_string(bits) + "-bit " + v.name);
    std::memcpy(raw, &x, 8); // little-endian: the low bytes are the element
}

} // namespace

// Fewer values than elements are accepted, and the result is then shorter than the variable. An
// empty item between commas, as in "1,,2", throws in encodeElement.
std::vector<uint8_t> encodeVar(const VarSpec &v, const std::string &values) {
    std::vector<uint8_t> bytes;
    std::stringstream ss(values);
    std::string item;
    uint32_t i = 0;
    while (std::getline(ss, item, ',')) {
        if (i >= v.count) throw std::runtime_error("too many values for " + v.name);
        uint8_t raw[8] = {};
        encodeElement(v, item, raw);
        bytes.insert(bytes.end(), raw, raw + v.elementSize());
        ++i;
    }
    if (i == 0) throw std::runtime_error("no value for " + v.name);
    return bytes;
}

// The whole list is encoded before the single write, so a bad third value leaves the first two
// elements unwritten as well.
void writeVar(const VarSpec &v, const std::string &values, Cpu &cpu) {
    std::vector<uint8_t> bytes = encodeVar(v, values);
    if (!cpu.writeMem(v.addr, bytes.data(), uint32_t(bytes.size())))
        throw std::runtime_error(v.name + " is not in RAM or flash");
}

} // namespace core
