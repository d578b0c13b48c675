// A fresh chip with its faults collected, register access by absolute address, and the clock
// gates the tests need switched on.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip.h"

namespace chiptest {

constexpr uint32_t kSysCtl = 0x400FE000u;
constexpr uint32_t kRcgcTimer = kSysCtl + 0x604;
constexpr uint32_t kRcgcGpio = kSysCtl + 0x608;
constexpr uint32_t kRcgcUart = kSysCtl + 0x618;
constexpr uint32_t kHib = 0x400FC000u;
constexpr uint32_t kUart0 = 0x4000C000u;
constexpr uint32_t kUart1 = 0x4000D000u;
constexpr uint32_t kTimer0 = 0x40030000u;
constexpr uint32_t kGpioF = 0x40025000u;

class ChipTest : public ::testing::Test {
protected:
    ChipTest() {
        chip.bus.onFault = [this](uint32_t addr, bool isWrite, const std::string &what) {
            faults.push_back({addr, isWrite, what});
        };
    }
    void TearDown() override {
        if (!expectFaults) {
            for (const Fault &f : faults)
                ADD_FAILURE() << "unexpected fault at 0x" << std::hex << f.addr << ": " << f.what;
        }
    }
    uint32_t rd(uint32_t addr) { return chip.bus.read(addr, 4); }
    void wr(uint32_t addr, uint32_t v) { chip.bus.write(addr, v, 4); }
    // Every gate this part models, and the three clocks until the peripherals are ready.
    void clockAll() {
        wr(kRcgcTimer, 0x3F);
        wr(kRcgcGpio, 0x3F);
        wr(kRcgcUart, 0xFF);
        chip.step(3);
    }
    // Clock tree as the platform's SysCtlClockSet(0xC1000540) leaves it, following the part's
    // bring-up rules: a register access between an RCC write and the next RCC2 write, the
    // crystal powered up before it is selected, the bypass kept until the PLL has locked.
    void run80MHz() {
        wr(kSysCtl + 0x070, rd(kSysCtl + 0x070) | 0x80000000u | 0x800u);        // USERCC2, BYPASS2
        wr(kSysCtl + 0x060, rd(kSysCtl + 0x060) & ~0x1u);                       // MOSC on
        while (!(rd(kSysCtl + 0x050) & 0x100u)) chip.step(100);                // MOSCPUPRIS
        wr(kSysCtl + 0x060, (rd(kSysCtl + 0x060) & ~0x7C0u) | (0x15u << 6));    // XTAL 16 MHz
        (void)rd(kSysCtl + 0x070);
        wr(kSysCtl + 0x070, 0xC1000000u | 0x800u); // MOSC, PLL on, /5, still bypassed
        while (!(rd(kSysCtl + 0x050) & 0x40u)) chip.step(100);
        wr(kSysCtl + 0x070, 0xC1000000u);          // BYPASS2 off
    }
    struct Fault {
        uint32_t addr;
        bool isWrite;
        std::string what;
    };
    chip::Chip chip;
    std::vector<Fault> faults;
    bool expectFaults = false;
};

} // namespace chiptest
