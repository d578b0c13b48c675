/*
 * Assembles the chip from a wiring table and runs its devices in emulated time. The constructor
 * creates the models, maps them on the bus and ties the gated ones to the system controller. From
 * then on, stepSlow() jumps the clock from one due event to the next, and runDue() lets each
 * device that is due catch up and returns the time of the next event. Internal models and attached
 * external devices are asked in the same way, internal ones first.
 */
#include "chip.h"

#include <algorithm>
#include <cstdio>

namespace chip {

namespace {
constexpr uint32_t kBlock = 0x1000;

} // namespace

// Board wiring: base addresses from the memory map, device interrupt numbers (exception - 16) and
// the RCGC group/bit that clocks each block.
const std::vector<Wiring> &Chip::wiring() {
    // Row order matters. The constructor numbers GPIOs, UARTs and timers by their order here, and
    // connectUartPins() uses a port number directly as a row index, so the GPIO rows must come
    // first, in port order. A gate group of -1 means the block is not gated.
    static const std::vector<Wiring> table = {
        {"GPIOA", 0x40004000, kBlock, 0, SysCtl::kGpio, 0},
        {"GPIOB", 0x40005000, kBlock, 1, SysCtl::kGpio, 1},
        {"GPIOC", 0x40006000, kBlock, 2, SysCtl::kGpio, 2},
        {"GPIOD", 0x40007000, kBlock, 3, SysCtl::kGpio, 3},
        {"GPIOE", 0x40024000, kBlock, 4, SysCtl::kGpio, 4},
        {"GPIOF", 0x40025000, kBlock, 30, SysCtl::kGpio, 5},
        {"UART0", 0x4000C000, kBlock, 5, SysCtl::kUart, 0},
        {"UART1", 0x4000D000, kBlock, 6, SysCtl::kUart, 1},
        {"UART2", 0x4000E000, kBlock, 33, SysCtl::kUart, 2},
        {"UART3", 0x4000F000, kBlock, 59, SysCtl::kUart, 3},
        {"UART4", 0x40010000, kBlock, 60, SysCtl::kUart, 4},
        {"UART5", 0x40011000, kBlock, 61, SysCtl::kUart, 5},
        {"UART6", 0x40012000, kBlock, 62, SysCtl::kUart, 6},
        {"UART7", 0x40013000, kBlock, 63, SysCtl::kUart, 7},
        {"TIMER0", 0x40030000, kBlock, 19, SysCtl::kTimer, 0},
        {"TIMER1", 0x40031000, kBlock, 21, SysCtl::kTimer, 1},
        {"TIMER2", 0x40032000, kBlock, 23, SysCtl::kTimer, 2},
        {"TIMER3", 0x40033000, kBlock, 35, SysCtl::kTimer, 3},
        {"TIMER4", 0x40034000, kBlock, 70, SysCtl::kTimer, 4},
        {"TIMER5", 0x40035000, kBlock, 92, SysCtl::kTimer, 5},
        {"HIB", 0x400FC000, kBlock, 43, SysCtl::kHib, 0},
        {"SYSCTL", 0x400FE000, kBlock, 28, -1, 0},
        {"SCS", 0xE000E000, kBlock, -1, -1, 0}, // SCB, SysTick, NVIC, FPU
    };
    return table;
}

Chip::Chip() : scb(nvic), sysctl(clock, nvic, 28), hib(clock, nvic, 43) {
    for (const Wiring &w : wiring()) {
        Peripheral *model = nullptr;
        std::string n = w.name;
        if (n.rfind("GPIO", 0) == 0) {
            gpios_.push_back(std::make_unique<Gpio>(int(gpios_.size()), clock, nvic, w.irq));
            model = gpios_.back().get();
        } else if (n.rfind("UART", 0) == 0) {
            uarts_.push_back(std::make_unique<Uart>(int(uarts_.size()), clock, nvic, w.irq));
            model = uarts_.back().get();
        } else if (n.rfind("TIMER", 0) == 0) {
            timers_.push_back(std::make_unique<Gptm>(int(timers_.size()), clock, nvic, w.irq));
            model = timers_.back().get();
        } else if (n == "HIB") {
            model = &hib;
        } else if (n == "SYSCTL") {
            model = &sysctl;
        } else if (n == "SCS") {
            model = &scb;
        }
        // Mapping comes first because gate() looks the region up by its base. SYSCTL itself stays
        // ungated: the clock enables for the other blocks are written through it, as
        // connectUartPins() does at 0x400FE608.
        bus.map(w.base, w.size, model);
        if (w.gateGroup >= 0) {
            bus.gate(w.base, &sysctl, w.gateGroup, w.gateBit, sysctl.readyWord(w.gateGroup));
            sysctl.bindReset(w.gateGroup, w.gateBit, model);
        }
        // The system control block is left out, so nextEventPs() and runDue() do not ask it for
        // events.
        if (model != &scb) internal_.push_back(model);
    }
    nvic.bindBus(&bus, 0xE000E000);
    for (int n = 0; n < kNumUarts; ++n) {
        // An empty string means the pin is properly handed over; anything else is the reason it is
        // not. The check runs against the current clock and pin settings at each call, so it
        // follows what the firmware has programmed.
        uarts_[size_t(n)]->setPinCheck([this, n](bool tx) {
            // Handed over through any one of its routes; otherwise the reason of the first.
            std::string first;
            for (const UartRoute &r : uartRoutes()) {
                if (r.uart != n) continue;
                std::string why;
                if (!sysctl.ready(SysCtl::kGpio, r.port))
                    why = std::string("GPIO") + char('A' + r.port) + " not clocked";
                else
                    why = gpio(r.port).pinFunctionMissing(tx ? r.txPin : r.rxPin, r.pmc);
                if (why.empty()) return why;
                if (first.empty()) first = why;
            }
            return first;
        });
    }
    clock.setWake(0);
}

const std::vector<UartRoute> &Chip::uartRoutes() {
    // UART 1 has two routes, one on port 1 (GPIOB) and one on port 2 (GPIOC). Their order counts:
    // connectUartPins() sets up the first match, and the pin check reports the first route's
    // reason when none works.
    static const std::vector<UartRoute> table = {
        {0, 0, 0, 1, 1}, {1, 1, 0, 1, 1}, {1, 2, 4, 5, 2}, {2, 3, 6, 7, 1}, {3, 2, 6, 7, 1},
        {4, 2, 4, 5, 1}, {5, 4, 4, 5, 1}, {6, 3, 4, 5, 1}, {7, 4, 0, 1, 1},
    };
    return table;
}

void Chip::connectUartPins(int n) {
    for (const UartRoute &r : uartRoutes()) {
        if (r.uart != n) continue;
        const uint32_t gpio = wiring()[size_t(r.port)].base;
        const uint32_t pins = (1u << r.rxPin) | (1u << r.txPin);
        bus.write(0x400FE608, bus.read(0x400FE608, 4) | (1u << r.port), 4); // RCGCGPIO
        // A port becomes accessible only some cycles after its clock is enabled. Without this step
        // the accesses below would meet a closed gate and fault.
        step(SysCtl::kReadyDelayCycles);
        bus.write(gpio + 0x420, bus.read(gpio + 0x420, 4) | pins, 4); // AFSEL
        bus.write(gpio + 0x51C, bus.read(gpio + 0x51C, 4) | pins, 4); // DEN
        uint32_t pctl = bus.read(gpio + 0x52C, 4);
        // Each pin owns four bits of PCTL, cleared before the new function is put in so that old
        // bits do not mix with it. For pins 0 and 1 with function 1, the low byte becomes 0x11 and
        // the other pins keep theirs.
        for (int pin : {r.rxPin, r.txPin}) pctl = (pctl & ~(0xFu << (4 * pin))) | (r.pmc << (4 * pin));
        bus.write(gpio + 0x52C, pctl, 4);
        return;
    }
}

Peripheral *Chip::modelAt(uint32_t base) const {
    const Bus::Region *r = bus.find(base);
    return r ? r->model : nullptr;
}

void Chip::attach(Device *d) {
    // Only the pointer is kept, so the device must call detach() before it is destroyed, as
    // UartLink's destructor does.
    external_.push_back(d);
    clock.setWake(clock.nowPs()); // ask everyone again at the next step
}

void Chip::detach(Device *d) {
    external_.erase(std::remove(external_.begin(), external_.end(), d), external_.end());
}

uint64_t Chip::nextEventPs() {
    uint64_t t = kNever;
    for (Device *d : internal_) t = std::min(t, d->nextEventPs());
    for (Device *d : external_) t = std::min(t, d->nextEventPs());
    return t;
}

uint64_t Chip::runDue() {
    const uint64_t now = clock.nowPs();
    // One device's event can make another due at the same instant (a byte handed to a peer that
    // answers at once), so passes repeat until none is due.
    for (int pass = 0; pass < 1000; ++pass) {
        bool ran = false;
        uint64_t next = kNever;
        for (Device *d : internal_) {
            uint64_t t = d->nextEventPs();
            if (t <= now) {
                d->advanceTo(now);
                ran = true;
                // Asked again because running the device has normally moved its next event; the
                // old time would still be due.
                t = d->nextEventPs();
            }
            next = std::min(next, t);
        }
        // Indexing, with the size read again each turn, stays valid if a device attaches another
        // one from within advanceTo() and the vector moves its elements.
        for (size_t i = 0; i < external_.size(); ++i) {
            Device *d = external_[i];
            uint64_t t = d->nextEventPs();
            if (t <= now) {
                d->advanceTo(now);
                ran = true;
                t = d->nextEventPs();
            }
            next = std::min(next, t);
        }
        // With nothing run, no event time has changed during the pass, so the minimum gathered on
        // the way is exact.
        if (!ran) return next;
        // A device that ran may have scheduled an event in a model already looked at this pass
        // (a byte handed to a UART starts its receive time-out), so ask everyone again.
        next = nextEventPs();
        if (next > now) return next;
    }
    std::fprintf(stderr, "chip: a device keeps asking to run at %llu ps without progress\n",
                 static_cast<unsigned long long>(now));
    // One picosecond ahead rather than now, so that the caller gets a wake time in the future and
    // the clock can go on despite the stuck device.
    return now + 1;
}

void Chip::advanceTo(uint64_t ps) {
    (void)ps; // the clock is already at ps; everything due by now runs
    clock.setWake(runDue());
}

void Chip::stepSlow(uint64_t cycles) {
    const uint64_t target = clock.cycles() + cycles;
    for (;;) {
        // Events due at the present time run before the clock moves, and the wake is refreshed
        // each round because they may have scheduled new ones.
        clock.setWake(runDue());
        const uint64_t now = clock.cycles();
        if (now >= target) return;
        const uint64_t w = clock.wakeCycle();
        // With no event up to the target, the rest is covered in one jump. Example: from cycle 100
        // to 150 with a wake at 120, the clock advances 20, runs the event, and if the next wake
        // is at 200 advances the last 30. A wake exactly at 150 does not take this branch, so its
        // event runs before the return.
        if (w > target) {
            clock.advance(target - now);
            return;
        }
        // Moves at least one cycle even if the wake falls in the current one; otherwise the loop
        // would never end.
        clock.advance(w > now ? w - now : 1);
    }
}

} // namespace chip
