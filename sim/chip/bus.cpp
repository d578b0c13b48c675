/*
 * Routes register accesses to peripheral models and gathers their faults and warnings. An access
 * passes three checks in order: an address some region decodes, natural alignment, and a running
 * clock if the region is gated; then the model sees it as an offset from its base. Models report
 * their own trouble back through the bus they were bound to by map(), so both kinds of report end
 * in the same hooks.
 */
#include "bus.h"

#include <cstdio>
#include <cstring>

namespace chip {

void Peripheral::report(uint32_t offset, bool isWrite, const std::string &what) const {
    std::string msg = std::string(name()) + ": " + what;
    if (bus_) {
        bus_->fault(base_ + offset, isWrite, msg);
    } else {
        std::fprintf(stderr, "chip: %s at offset 0x%03X (%s)\n", msg.c_str(), unsigned(offset),
                     isWrite ? "write" : "read");
    }
}

void Peripheral::warn(uint32_t offset, bool isWrite, const std::string &what) const {
    std::string msg = std::string(name()) + ": " + what;
    if (bus_) {
        bus_->warning(base_ + offset, isWrite, msg);
    } else {
        std::fprintf(stderr, "chip: warning: %s at offset 0x%03X (%s)\n", msg.c_str(), unsigned(offset),
                     isWrite ? "write" : "read");
    }
}

// Offsets missing from the register table are refused before read() is called. The match is by
// word: offset 0x02E finds a register listed at 0x02C, yet read() gets the offset unrounded.
bool Peripheral::peek(uint32_t offset, unsigned size, uint32_t &value) {
    RegTable t = registers();
    for (size_t i = 0; i < t.count; ++i)
        if (t.regs[i].offset == (offset & ~3u)) {
            value = read(offset, size);
            return true;
        }
    return false;
}

// Filling every byte with 0xFF makes each 16-bit entry -1, which lookup() takes as unmapped.
Bus::Bus() { std::memset(periph_, -1, sizeof periph_); }

void Bus::map(uint32_t base, uint32_t size, Peripheral *model) {
    regions_.push_back(Region{base, size, model});
    // The table holds indexes rather than pointers because regions_ may move its elements as it
    // grows. A 4 KB region at 0x4000C000 fills entry 12; one outside the window is found only by
    // the scan in lookup().
    int16_t idx = int16_t(regions_.size() - 1);
    if (base >= kPeriphBase && base - kPeriphBase < kPeriphBlocks * 0x1000u) {
        for (uint32_t a = base; a < base + size; a += 0x1000u) periph_[(a - kPeriphBase) >> 12] = idx;
    }
    model->bindBus(this, base);
}

void Bus::gate(uint32_t base, ClockGate *g, int group, int bit, const uint32_t *readyWord) {
    // One gate serves all regions, so the latest call sets it for everyone. The region must be
    // mapped first: a base not found below stays ungated.
    gate_ = g;
    for (Region &r : regions_) {
        if (r.base == base) {
            r.gateGroup = group;
            r.gateBit = bit;
            r.gateWord = readyWord;
        }
    }
}

Bus::Region *Bus::lookup(uint32_t addr) {
    // An address below the window wraps to a large unsigned value, so one comparison checks both
    // ends. Example: 0x4000C018 gives 0xC018, block 12. An unmapped block returns null without
    // trying the scan.
    uint32_t rel = addr - kPeriphBase;
    if (rel < kPeriphBlocks * 0x1000u) {
        int16_t i = periph_[rel >> 12];
        return i < 0 ? nullptr : &regions_[size_t(i)];
    }
    for (Region &r : regions_) {
        if (addr - r.base < r.size) return &r;
    }
    return nullptr;
}

const Bus::Region *Bus::find(uint32_t addr) const { return const_cast<Bus *>(this)->lookup(addr); }

// Slow path: the ready word says the clock is off (or the enable is only a few cycles old);
// ask the gate, which brings its ready state up to date.
bool Bus::gateOpen(Region &r, uint32_t addr, bool isWrite) {
    if (gate_ && gate_->ready(r.gateGroup, r.gateBit)) return true;
    std::string why = std::string(r.model->name()) + ": access while its clock is off";
    if (gate_) why += " (" + gate_->describe(r.gateGroup, r.gateBit) + ")";
    fault(addr, isWrite, why);
    return false;
}

uint32_t Bus::read(uint32_t addr, unsigned size) {
    Region *r = lookup(addr);
    if (!r) {
        fault(addr, false, "no peripheral decodes this address");
        return 0;
    }
    // The mask works for power-of-two sizes: a 4-byte access tests the low two bits, a 2-byte
    // access the lowest one, and a single byte always passes.
    if ((addr & (size - 1u)) != 0) {
        fault(addr, false, "unaligned access to device memory");
        return 0;
    }
    if (r->gateWord && !((*r->gateWord >> r->gateBit) & 1u) && !gateOpen(*r, addr, false)) return 0;
    return r->model->read(addr - r->base, size);
}

bool Bus::peek(uint32_t addr, unsigned size, uint32_t &value) {
    Region *r = lookup(addr);
    if (!r || (addr & (size - 1u)) != 0) return false;
    // Asks the gate directly instead of through gateOpen(), which would report a fault.
    if (r->gateWord && !((*r->gateWord >> r->gateBit) & 1u) && !(gate_ && gate_->ready(r->gateGroup, r->gateBit)))
        return false;
    return r->model->peek(addr - r->base, size, value);
}

void Bus::write(uint32_t addr, uint32_t value, unsigned size) {
    Region *r = lookup(addr);
    if (!r) {
        fault(addr, true, "no peripheral decodes this address");
        return;
    }
    if ((addr & (size - 1u)) != 0) {
        fault(addr, true, "unaligned access to device memory");
        return;
    }
    if (r->gateWord && !((*r->gateWord >> r->gateBit) & 1u) && !gateOpen(*r, addr, true)) return;
    r->model->write(addr - r->base, value, size);
}

void Bus::fault(uint32_t addr, bool isWrite, const std::string &what) {
    ++faults_;
    if (onFault) {
        onFault(addr, isWrite, what);
    } else {
        std::fprintf(stderr, "chip: bus fault: %s of 0x%08X: %s\n", isWrite ? "write" : "read",
                     unsigned(addr), what.c_str());
    }
}

void Bus::warning(uint32_t addr, bool isWrite, const std::string &what) {
    ++warnings_;
    if (onWarning) {
        onWarning(addr, isWrite, what);
    } else if (onFault) {
        // Reaches the fault hook, but only warnings_ counts it; faults_ stays as it was.
        onFault(addr, isWrite, "warning: " + what);
    } else {
        std::fprintf(stderr, "chip: warning: %s of 0x%08X: %s\n", isWrite ? "write" : "read",
                     unsigned(addr), what.c_str());
    }
}

} // namespace chip
