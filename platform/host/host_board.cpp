// Host binding: one chip model, a PRIMASK, a vector table of bound handlers, and the serial
// back-doors tests use to talk to the UARTs.
#include "host_board.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

namespace {

// Runs firmware against one chip model, built on first use and kept with its wiring in a single
// shared state. Advancing time steps the model from event to event, and after each step pending
// exceptions are dispatched to the handlers bound in a vector table. Bytes for the firmware wait
// in a per-UART feeder until their arrival time; bytes it sends collect in a per-UART capture
// until a test takes them. A reset replaces the chip and drops the handlers and forwarding peers,
// so these must be bound again afterwards.
constexpr int kNumVectors = 16 + chip::Nvic::kNumIrq;
// A handler that returns with its source still asserted is re-entered at once; so many
// dispatches with no time passing means it never clears it.
constexpr int kStormLimit = 100000;

// Captures what a UART sends and optionally forwards it to a device on the line.
class Capture : public chip::SerialPeer {
public:
    void lineByte(uint8_t byte, double baud, uint64_t endPs) override {
        sent.push_back(char(byte));
        if (forward) forward->lineByte(byte, baud, endPs);
    }
    std::string sent;
    // Not owned: the peer must outlive its connection, which ends with a null hostUartConnect or a
    // reset.
    chip::SerialPeer *forward = nullptr;
};

// Delivers queued bytes onto a UART's RX line, back to back at the sender's rate.
class LineFeeder : public chip::Device {
public:
    LineFeeder(chip::Chip &c, int n) : chip_(c), n_(n) {}
    // Timestamps each byte with the end of its frame. At 115200 baud a frame is 86,805,556 ps, so
    // two bytes queued on an idle line at time 0 arrive at 86,805,556 and 173,611,112 ps.
    void queue(uint8_t byte, double baud) {
        // A sender's frame: start, 8 data bits, stop.
        uint64_t frame = uint64_t(10.0 * double(chip::kPsPerSecond) / baud + 0.5);
        uint64_t start = lastPs_ > chip_.clock.nowPs() ? lastPs_ : chip_.clock.nowPs();
        lastPs_ = start + frame;
        q_.push_back({byte, baud, lastPs_});
        // Arrival times never decrease along the queue, so the front is the earliest one
        // outstanding, not necessarily the byte just added.
        chip_.clock.requestWake(q_.front().atPs);
    }
    uint64_t nextEventPs() const override { return q_.empty() ? chip::kNever : q_.front().atPs; }
    void advanceTo(uint64_t nowPs) override {
        while (!q_.empty() && q_.front().atPs <= nowPs) {
            // Copied because pop_front destroys the element before the byte is delivered.
            Pending p = q_.front();
            q_.pop_front();
            chip_.uart(n_).lineReceive(p.byte, p.baud);
        }
    }

private:
    struct Pending {
        uint8_t byte;
        double baud;
        uint64_t atPs;
    };
    chip::Chip &chip_;
    int n_;
    std::deque<Pending> q_;
    uint64_t lastPs_ = 0;
};

struct HostState {
    std::unique_ptr<chip::Chip> chip;
    Capture capture[chip::Chip::kNumUarts];
    std::unique_ptr<LineFeeder> feeder[chip::Chip::kNumUarts];
    void (*vectors[kNumVectors])(void) = {};
    uint32_t primask = 0;
    bool inHandler = false;
    uint32_t accessCycles = 1;
    bool catchFaults = false;
    std::vector<std::string> faults;
};

HostState &state() {
    static HostState s;
    return s;
}

// The chip is stored before anything else is wired, so the accessors already find it. The chip
// gets raw pointers to the captures and feeders, which stay owned by the state.
void build() {
    HostState &s = state();
    s.chip = std::make_unique<chip::Chip>();
    chip::Chip &c = *s.chip;
    c.bus.onFault = [](uint32_t addr, bool isWrite, const std::string &what) {
        char where[64];
        std::snprintf(where, sizeof where, "%s 0x%08X: ", isWrite ? "write" : "read", unsigned(addr));
        std::string msg = std::string(where) + what;
        // Looked up when the fault happens, so a later hostCatchFaults call takes effect without
        // rebuilding.
        HostState &st = state();
        if (st.catchFaults) {
            st.faults.push_back(msg);
            return;
        }
        std::fprintf(stderr, "\nhost: chip model fault: %s\n", msg.c_str());
        std::fflush(stderr);
        std::abort();
    };
    for (int n = 0; n < chip::Chip::kNumUarts; ++n) {
        s.capture[n].sent.clear();
        s.capture[n].forward = nullptr;
        c.uart(n).setPeer(&s.capture[n]);
        s.feeder[n] = std::make_unique<LineFeeder>(c, n);
        c.attach(s.feeder[n].get());
    }
}

void dispatchOne(int exception) {
    HostState &s = state();
    chip::Chip &c = *s.chip;
    void (*handler)(void) = s.vectors[exception];
    if (!handler) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "exception %d taken with no handler bound (hostSetVector)",
                      exception);
        c.bus.fault(0, false, msg);
        return;
    }
    // Register accesses inside the handler advance time too; this flag stops them from dispatching
    // a nested handler.
    s.inHandler = true;
    c.scb.setActiveException(exception);
    handler();
    c.scb.setActiveException(0);
    s.inHandler = false;
}

} // namespace

chip::Chip &hostChip() {
    HostState &s = state();
    if (!s.chip) build();
    return *s.chip;
}

void hostReset() {
    HostState &s = state();
    // The chip goes before the feeders because it holds raw pointers to them.
    s.chip.reset();
    for (auto &f : s.feeder) f.reset();
    for (auto &v : s.vectors) v = nullptr;
    s.primask = 0;
    s.inHandler = false;
    s.accessCycles = 1;
    s.catchFaults = false;
    s.faults.clear();
    build();
}

void hostSetVector(int exception, void (*handler)(void)) {
    if (exception >= 0 && exception < kNumVectors) state().vectors[exception] = handler;
}

void (*hostVector(int exception))(void) {
    return (exception >= 0 && exception < kNumVectors) ? state().vectors[exception] : nullptr;
}

void hostServiceInterrupts() {
    HostState &s = state();
    if (s.inHandler || s.primask) return;
    chip::Chip &c = hostChip();
    for (int storm = 0; storm < kStormLimit; ++storm) {
        // Checked again on each pass, since the handler just run may have masked interrupts.
        if (s.primask) return;
        if (c.scb.pendSvPending()) {
            // Cleared before the handler runs, so a request the handler makes itself survives for
            // another pass.
            c.scb.clearPendSv();
            dispatchOne(14);
            continue;
        }
        if (c.scb.sysTickPending()) {
            c.scb.clearSysTick();
            dispatchOne(15);
            continue;
        }
        int e = c.nvic.highestPending();
        if (e < 0) return;
        c.nvic.acknowledge(e);
        dispatchOne(e);
        c.nvic.complete(e);
    }
    char msg[96];
    std::snprintf(msg, sizeof msg, "interrupt storm: exception %d re-entered %d times at once",
                  c.nvic.highestPending(), kStormLimit);
    c.bus.fault(0, false, msg);
}

// With 1000 cycles requested and an event 300 away, it steps 300, dispatches, then continues with
// the remaining 700. Cycles used by a handler's own register accesses come on top of the request.
// A request of 0 still makes one pass and dispatches what is pending.
void hostAdvanceCycles(uint64_t cycles) {
    chip::Chip &c = hostChip();
    HostState &s = state();
    // Step event by event, so handlers run when their interrupt becomes pending (a receive FIFO
    // is emptied as it fills, not after the whole wait).
    for (;;) {
        uint64_t k = c.cyclesToNextEvent();
        if (k > cycles) k = cycles;
        c.step(k);
        cycles -= k;
        if (!s.inHandler && !s.primask) hostServiceInterrupts();
        if (cycles == 0) break;
    }
}

void hostAdvanceSeconds(double seconds) {
    if (seconds <= 0.0) return;
    // Rounds to the nearest cycle.
    hostAdvanceCycles(uint64_t(seconds * double(hostChip().clock.hz()) + 0.5));
}

void hostSetAccessCycles(uint32_t cycles) { state().accessCycles = cycles; }
uint32_t hostAccessCycles() { return state().accessCycles; }
uint32_t hostPrimask() { return state().primask; }
void hostSetPrimask(uint32_t primask) { state().primask = primask & 1u; }
bool hostInHandler() { return state().inHandler; }

void hostConnectUartPins(int n) { hostChip().connectUartPins(n); }

void hostCatchFaults(bool on) { state().catchFaults = on; }
const std::vector<std::string> &hostFaults() { return state().faults; }
void hostClearFaults() { state().faults.clear(); }

std::string hostUartTx(int n) {
    // Builds the chip first if there is none.
    hostChip();
    std::string out;
    out.swap(state().capture[n].sent);
    return out;
}

void hostUartSend(int n, const std::vector<uint8_t> &bytes, double baud) {
    chip::Chip &c = hostChip();
    if (baud <= 0.0) baud = c.uart(n).baud();
    if (baud <= 0.0) {
        c.bus.fault(0x4000C000u + 0x1000u * uint32_t(n), true,
                    "hostUartSend: the UART has no baud rate programmed; give one");
        return;
    }
    for (uint8_t b : bytes) state().feeder[n]->queue(b, baud);
}

void hostUartSend(int n, const std::string &text, double baud) {
    hostUartSend(n, std::vector<uint8_t>(text.begin(), text.end()), baud);
}

void hostUartConnect(int n, chip::SerialPeer *peer) {
    // Must come first: building the chip clears every forward pointer, which would lose the peer
    // set below.
    hostChip();
    state().capture[n].forward = peer;
}

// Reaching the time limit is not reported; the caller just gets the bytes captured so far. The
// last step may run past the limit by up to one chunk.
std::string hostDrainUart(int n, double maxSeconds) {
    chip::Chip &c = hostChip();
    chip::Uart &u = c.uart(n);
    const uint64_t endPs = c.clock.nowPs() + uint64_t(maxSeconds * double(chip::kPsPerSecond));
    while (c.clock.nowPs() < endPs) {
        // A pending interrupt counts only while enabled in the NVIC, so a disabled one cannot hold
        // the loop until the limit.
        bool idle = u.txIdle() && !(c.nvic.pending(u.irq()) && c.nvic.enabled(u.irq()));
        if (idle) break;
        // One byte time at a time (or 1000 cycles while no rate is programmed).
        double bt = u.byteTimeSeconds();
        // The added cycle makes up for truncation and keeps the step above zero: 86.81 us at 80
        // MHz is 6944.8 cycles, giving 6945.
        uint64_t chunk = bt > 0.0 ? uint64_t(bt * double(c.clock.hz())) + 1 : 1000;
        hostAdvanceCycles(chunk);
    }
    return hostUartTx(n);
}
