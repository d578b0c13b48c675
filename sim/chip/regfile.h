// Register storage shared by the peripheral models: a model's register table (offset, name, reset
// value, writable bits, unmodelled bits) plus the current values, with O(1) offset lookup.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "device.h"

namespace chip {

class RegFile {
public:
    static constexpr uint32_t kBlockSize = 0x1000;

    RegFile(const RegDef *defs, size_t count) : defs_(defs), count_(count) {
        std::memset(index_, -1, sizeof index_);
        for (size_t i = 0; i < count; ++i) index_[defs[i].offset >> 2] = int16_t(i);
        reset();
    }
    // Table row for a word-aligned offset inside the block, or -1.
    int find(uint32_t offset) const {
        return (offset < kBlockSize && (offset & 3u) == 0) ? index_[offset >> 2] : -1;
    }
    void reset() {
        for (size_t i = 0; i < count_; ++i) values_[i] = defs_[i].reset;
    }
    uint32_t &operator[](int i) { return values_[i]; }
    uint32_t operator[](int i) const { return values_[i]; }
    const RegDef &def(int i) const { return defs_[i]; }
    RegTable table() const { return {defs_, count_}; }

    // Store `v` through the writable mask; returns the unmodelled bits `v` moves away from their
    // reset value (a read-modify-write that keeps a non-zero reset value, such as RCC's PWMDIV,
    // changes no behaviour and is not reported).
    uint32_t store(int i, uint32_t v) {
        const RegDef &d = defs_[i];
        values_[i] = (values_[i] & ~d.writable) | (v & d.writable);
        return (v ^ d.reset) & d.unmodelled;
    }

private:
    static constexpr size_t kMaxRegs = 128;
    const RegDef *defs_;
    size_t count_;
    int16_t index_[kBlockSize / 4];
    uint32_t values_[kMaxRegs];
};

inline std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", unsigned(v));
    return b;
}

// The common tail of a model's register write: refuse read-only registers, store through the
// writable mask, report unmodelled fields.
template <class Report>
void storeChecked(RegFile &regs, int i, uint32_t v, Report &&report) {
    const RegDef &d = regs.def(i);
    if (d.writable == 0) {
        report(std::string(d.name) + " is read-only");
        return;
    }
    if (uint32_t bad = regs.store(i, v)) report(std::string(d.name) + ": unmodelled field set " + hex32(bad));
}

// Byte and halfword accesses: the bus hands models the access size; reads extract the lane of the
// word, writes merge the lane into the word's current contents and are then handled as a word.
inline uint32_t subwordRead(uint32_t word, uint32_t offset, unsigned size) {
    if (size >= 4) return word;
    uint32_t shift = (offset & 3u) * 8u;
    uint32_t mask = (size == 1) ? 0xFFu : 0xFFFFu;
    return (word >> shift) & mask;
}
inline uint32_t subwordMerge(uint32_t old, uint32_t offset, uint32_t value, unsigned size) {
    if (size >= 4) return value;
    uint32_t shift = (offset & 3u) * 8u;
    uint32_t mask = ((size == 1) ? 0xFFu : 0xFFFFu) << shift;
    return (old & ~mask) | ((value << shift) & mask);
}

} // namespace chip
