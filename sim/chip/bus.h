// Address decoding for the peripheral space and the system control space. Board wiring is data:
// each model is registered with its base address and size (one 4 KB block per region).
//
// Lookup is O(1): the 1 MB APB/AHB peripheral window 0x40000000..0x400FFFFF is a table of 256
// block pointers; the few regions elsewhere (the system control space at 0xE000E000) are checked
// one by one. A region may carry a clock gate: an access while the peripheral's clock is off is a
// bus fault on the real part and is reported the same way.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device.h"

namespace chip {

// Answers whether a gated peripheral may be accessed now (its clock is on and it is out of reset).
class ClockGate {
public:
    virtual ~ClockGate() = default;
    virtual bool ready(int group, int bit) = 0;
    virtual std::string describe(int group, int bit) const = 0;
};

class Bus {
public:
    struct Region {
        uint32_t base;
        uint32_t size;
        Peripheral *model;
        int gateGroup = -1; // -1: not gated
        int gateBit = 0;
        // Fast gate check: bit `gateBit` of *gateWord set means accessible without asking the gate.
        const uint32_t *gateWord = nullptr;
    };
    // Called for an access to an address no model decodes, or to an offset/field a model does not
    // model, or to a gated peripheral. `what` says which. board-sim turns this into a fault stop;
    // host tests fail on it. Without a hook the fault is printed to stderr and counted.
    std::function<void(uint32_t addr, bool isWrite, const std::string &what)> onFault;
    // Called for a misuse the part does not bus-fault on but answers by misbehaving (a write it
    // ignores, a line that stays idle, a clock taken from an oscillator not yet running). Without
    // this hook a warning goes to onFault as "warning: ...", so host tests fail on it; board-sim
    // reports it and runs on. Without either hook it is printed to stderr and counted.
    std::function<void(uint32_t addr, bool isWrite, const std::string &what)> onWarning;

    Bus();
    void map(uint32_t base, uint32_t size, Peripheral *model);
    void gate(uint32_t base, ClockGate *gate, int group, int bit, const uint32_t *readyWord);
    const std::vector<Region> &regions() const { return regions_; }
    const Region *find(uint32_t addr) const;

    uint32_t read(uint32_t addr, unsigned size);
    // A debugger's read: no side effect, no fault report; false when the read would fault.
    bool peek(uint32_t addr, unsigned size, uint32_t &value);
    void write(uint32_t addr, uint32_t value, unsigned size);
    void fault(uint32_t addr, bool isWrite, const std::string &what);
    void warning(uint32_t addr, bool isWrite, const std::string &what);
    uint64_t faults() const { return faults_; }
    uint64_t warnings() const { return warnings_; }

private:
    static constexpr uint32_t kPeriphBase = 0x40000000u;
    static constexpr uint32_t kPeriphBlocks = 256; // 1 MB of 4 KB blocks
    Region *lookup(uint32_t addr);
    bool gateOpen(Region &r, uint32_t addr, bool isWrite);

    std::vector<Region> regions_;
    int16_t periph_[kPeriphBlocks];
    ClockGate *gate_ = nullptr;
    uint64_t faults_ = 0;
    uint64_t warnings_ = 0;
};

} // namespace chip
