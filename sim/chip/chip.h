// The whole microcontroller's peripheral set, on one bus and one clock. Used twice: by board-sim
// (the emulated CPU reaches the bus through MMIO callbacks) and by the host unit tests (the
// platform's register accessors reach the bus directly, see platform/host).
//
// Contract used by the emulator core, the host binding and the board wiring:
//   Chip chip;                     // everything at its reset state
//   chip.bus.read(addr, size)      // register access; unmapped or unmodelled -> bus.onFault hook
//   chip.bus.write(addr, v, size)
//   chip.clock                     // cycles and picoseconds
//   chip.nvic                      // pending/enabled/active state, highest pending exception
//   chip.uart(n), chip.gpio(port), chip.timer(n), chip.hib, chip.sysctl, chip.scb
//   chip.attach(device)            // an outside device on the same timeline (sensor, ...)
//   chip.nextEventPs()             // earliest event of every model and attached device
//   chip.advanceTo(ps)             // run everything due by ps (the clock must already be there)
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "bus.h"
#include "clock.h"
#include "device.h"
#include "gpio_model.h"
#include "gptm_model.h"
#include "hib_model.h"
#include "nvic_model.h"
#include "scb_model.h"
#include "sysctl_model.h"
#include "uart_model.h"

namespace chip {

class Chip {
public:
    Chip();
    Chip(const Chip &) = delete;
    Chip &operator=(const Chip &) = delete;

    Clock clock;
    Bus bus;
    Nvic nvic;
    Scb scb;
    SysCtl sysctl;
    Hibernate hib;

    Uart &uart(int n) { return *uarts_[n]; }       // 0..7
    Gpio &gpio(int port) { return *gpios_[port]; } // 0 = A .. 5 = F
    Gptm &timer(int n) { return *timers_[n]; }     // 0..5

    void attach(Device *d) { external_.push_back(d); }
    uint64_t nextEventPs() const;
    void advanceTo(uint64_t ps);
    // Advance the clock by n cycles and run every event that falls due on the way, in time order.
    void step(uint64_t cycles);

private:
    std::vector<std::unique_ptr<Uart>> uarts_;
    std::vector<std::unique_ptr<Gpio>> gpios_;
    std::vector<std::unique_ptr<Gptm>> timers_;
    std::vector<Device *> internal_;
    std::vector<Device *> external_;
};

} // namespace chip
