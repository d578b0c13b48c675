// The whole microcontroller's peripheral set, on one bus and one clock. Used twice: by board-sim
// (the emulated CPU reaches the bus through MMIO callbacks) and by the host unit tests (the
// platform's register accessors reach the bus directly, see platform/host).
//
// Contract used by the emulator core, the host binding and the board wiring:
//   Chip chip;                     // everything at its reset state
//   chip.bus.read(addr, size)      // register access; unmapped or unmodelled -> bus.onFault hook
//   chip.bus.write(addr, v, size)
//   chip.bus.regions()             // the 4 KB blocks to map as MMIO (one region each)
//   chip.clock                     // cycles and picoseconds
//   chip.nvic                      // pending/enabled/active state, highest pending exception
//   chip.uart(n), chip.gpio(port), chip.timer(n), chip.hib, chip.sysctl, chip.scb
//   chip.attach(device)            // an outside device on the same timeline (sensor, ...)
//   chip.step(cycles)              // advance time, running every event on the way in time order
//   chip.cyclesToNextEvent()       // how far the CPU may run before the next event is due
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

// One row of the board wiring: which model sits at which base, its interrupt, its clock gate.
struct Wiring {
    const char *name;
    uint32_t base;
    uint32_t size;
    int irq;       // device interrupt number (exception - 16), -1 for none
    int gateGroup; // SysCtl::Group, -1 when not gated
    int gateBit;
};

// One way a UART's RX and TX pins can be routed: GPIO port (0 = A), pins, PCTL function.
struct UartRoute {
    int uart;
    int port;
    int rxPin;
    int txPin;
    uint32_t pmc;
};

class Chip {
public:
    static constexpr int kNumUarts = 8;
    static constexpr int kNumGpios = 6;
    static constexpr int kNumTimers = 6;
    // The wiring table of this part (LM4F120H5QR, APB apertures).
    static const std::vector<Wiring> &wiring();
    // Every pin route of every UART (UART1 has two); the first listed for a UART is its usual one.
    static const std::vector<UartRoute> &uartRoutes();
    // Hands UART n's usual pins to it as a driver would (GPIO clock, AFSEL, DEN, PCTL), for
    // tests whose subject is not the pins. Takes the three clocks of the gate's delay.
    void connectUartPins(int n);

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
    // The model mapped at a base address, or null.
    Peripheral *modelAt(uint32_t base) const;

    void attach(Device *d);
    void detach(Device *d);
    uint64_t nextEventPs();
    void advanceTo(uint64_t ps);
    // Advance the clock by n cycles and run every event that falls due on the way, in time order.
    // step(0) runs the events due now.
    void step(uint64_t cycles) {
        if (clock.cycles() + cycles < clock.wakeCycle()) {
            clock.advance(cycles); // nothing due: the common case, one compare
            return;
        }
        stepSlow(cycles);
    }
    // Cycles from now until the earliest pending event (0 if one is due now).
    uint64_t cyclesToNextEvent() const {
        uint64_t w = clock.wakeCycle();
        return w > clock.cycles() ? w - clock.cycles() : 0;
    }

private:
    void stepSlow(uint64_t cycles);
    uint64_t runDue(); // run every device due now; returns the next event time

    std::vector<std::unique_ptr<Uart>> uarts_;
    std::vector<std::unique_ptr<Gpio>> gpios_;
    std::vector<std::unique_ptr<Gptm>> timers_;
    std::vector<Device *> internal_;
    std::vector<Device *> external_;
};

} // namespace chip
