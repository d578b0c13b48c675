// A small reader for the CMSIS-SVD register description: peripherals with their base address and
// interrupts, registers with their offsets, fields with position, width and named values.
// Enough XML for this file: elements, text, attributes skipped, comments and declarations skipped.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace svd {

struct Field {
    std::string name; // e.g. UART_FR_TXFF
    unsigned offset = 0;
    unsigned width = 0;
    std::map<std::string, uint32_t> values; // named values, unshifted
    uint32_t mask() const {
        return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << offset;
    }
};

struct Register {
    std::string name; // e.g. FR
    uint32_t offset = 0;
    std::vector<Field> fields;
    uint32_t fieldMask() const {
        uint32_t m = 0;
        for (const Field &f : fields) m |= f.mask();
        return m;
    }
};

struct Peripheral {
    std::string name;
    uint32_t base = 0;
    std::map<std::string, uint32_t> interrupts; // name -> IRQ number
    std::vector<Register> registers;
    const Register *reg(const std::string &n) const {
        for (const Register &r : registers)
            if (r.name == n) return &r;
        return nullptr;
    }
};

struct Device {
    std::vector<Peripheral> peripherals;
    const Peripheral *peripheral(const std::string &n) const {
        for (const Peripheral &p : peripherals)
            if (p.name == n) return &p;
        return nullptr;
    }
    // Every field of every register by its full name (the first one found).
    std::map<std::string, std::pair<const Register *, const Field *>> fieldIndex() const;
};

// Throws std::runtime_error when the file cannot be read or parsed.
Device load(const std::string &path);

} // namespace svd
