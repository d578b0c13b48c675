// The core's tests' board: one peripheral register, emulated time at 80 MHz, and one interrupt
// (exception 16) raised once at `raiseAt` (never, by default); and a word of memory.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cpu.h"
#include "elf_image.h"
#include "machine.h"

class FakeBoard : public core::Machine {
public:
    uint32_t busRead(uint32_t addr, unsigned) override { return addr == kPeriphReg ? periphReg : 0; }
    void busWrite(uint32_t addr, uint32_t value, unsigned) override {
        if (addr == 0xE000ED88u) cpacrValue = value; // CPACR
        if (addr == kPeriphReg) periphReg = value, periphWrites++;
    }
    bool busDecodes(uint32_t block) const override { return block == (kPeriphReg & ~0xFFFu); }
    void step(uint64_t n) override { cycles_ += n; }
    uint64_t cycles() const override { return cycles_; }
    uint64_t wakeCycle() const override { return raised_ ? UINT64_MAX : raiseAt; }
    double seconds() const override { return double(cycles_) / 80e6; }
    uint32_t hz() const override { return 80000000; }
    int pendingException() override { return (!raised_ && cycles_ >= raiseAt) ? 16 : -1; }
    void acknowledge(int e) override {
        raised_ = true;
        acknowledged = e;
    }
    void complete(int e) override { completed = e; }
    uint32_t vtor() const override { return vtorValue; }
    uint32_t fpccr() const override { return fpccrValue; }
    uint32_t cpacr() const override { return cpacrValue; }

    uint64_t raiseAt = UINT64_MAX;
    uint32_t vtorValue = 0;
    uint32_t fpccrValue = 0xC0000000u; // ASPEN and LSPEN, as at reset
    uint32_t cpacrValue = 0x00F00000u; // the FPU granted (the part resets it to 0)
    // One peripheral register, the only thing on the bus (its 4 KB block decodes, no other).
    static constexpr uint32_t kPeriphReg = 0x40025000u;
    uint32_t periphReg = 0;
    int periphWrites = 0;
    int acknowledged = -1, completed = -1;

private:
    uint64_t cycles_ = 0;
    bool raised_ = false;
};

inline uint32_t word(const core::Cpu &cpu, uint32_t addr) {
    uint32_t v = 0;
    EXPECT_TRUE(cpu.readMem(addr, &v, 4));
    return v;
}

// An image of one segment: `flash` loaded at address 0.
inline core::ElfImage flashImage(std::vector<uint8_t> flash) {
    core::Segment s;
    s.loadAddr = 0;
    s.memSize = uint32_t(flash.size());
    s.bytes = std::move(flash);
    return core::ElfImage("test", {s}, {});
}
