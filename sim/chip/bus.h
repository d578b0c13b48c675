// Address decoding for the peripheral space and the system control space. Board wiring is data:
// each model is registered with its base address and size.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device.h"

namespace chip {

class Bus {
public:
    struct Region {
        uint32_t base;
        uint32_t size;
        Peripheral *model;
    };
    // Called for an access to an address no model decodes, or to an offset/field a model does not
    // model. `what` says which. board-sim turns this into a fault stop; host tests fail on it.
    std::function<void(uint32_t addr, bool isWrite, const std::string &what)> onFault;

    void map(uint32_t base, uint32_t size, Peripheral *model);
    const std::vector<Region> &regions() const { return regions_; }
    const Region *find(uint32_t addr) const;

    uint32_t read(uint32_t addr, unsigned size);
    void write(uint32_t addr, uint32_t value, unsigned size);
    void fault(uint32_t addr, bool isWrite, const std::string &what);

private:
    std::vector<Region> regions_;
};

} // namespace chip
