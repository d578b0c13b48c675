/*
 * Turns UART bytes, exception activity and a pin's level into timed changes for a VCD writer. The
 * constructor declares the wires, and byte() works back from the time a byte ended to draw its
 * whole frame. Since such a frame starts in the past, poll() holds back the last horizonPs_ of
 * changes, and finish() ends the dump.
 */
#include "wave_trace.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

const char *const kLineNames[WaveTrace::kLines] = {"uart0_tx", "uart0_rx", "uart1_tx", "uart1_rx"};
constexpr uint32_t kLcrh = 0x02C;
constexpr int kVectors = 16 + chip::Nvic::kNumIrq;

std::string wireName(const std::string &symbol) {
    std::string s;
    for (char c : symbol) s.push_back((std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_');
    return s;
}

} // namespace

WaveTrace::WaveTrace(FILE *out, Board &board, const core::Cpu &cpu) : board_(board), vcd_(out) {
    for (int l = 0; l < kLines; ++l) lines_[l] = vcd_.wire("board", kLineNames[l], 1);
    pf2_ = vcd_.wire("board", "pf2", 0);
    // One wire per distinct handler; exceptions 2 (NMI) and up.
    std::map<uint32_t, int> byAddress;
    const core::ElfImage &img = cpu.image();
    for (int e = 2; e < kVectors; ++e) {
        uint32_t v = 0;
        // Bit 0 of a vector marks Thumb code, so an entry without it, such as an unused 0, gets no
        // wire.
        if (!cpu.readMem(board_.vtor() + 4u * uint32_t(e), &v, 4) || !(v & 1u)) continue;
        const core::Symbol *fn = img.functionAt(v & ~1u);
        if (!fn || fn->value != (v & ~1u)) continue;
        auto it = byAddress.find(fn->value);
        if (it == byAddress.end()) it = byAddress.emplace(fn->value, vcd_.wire("irq", wireName(fn->name), 0)).first;
        handlerWire_[e] = it->second;
    }
}

void WaveTrace::byte(Line line, uint8_t value, double baud, uint64_t endPs) {
    if (baud <= 0) return;
    chip::Uart &u = board_.chip.uart(line <= kUart0Rx ? 0 : 1);
    uint32_t lcrh = u.read(kLcrh, 4);
    // Example: an LCRH of 0x60 gives 5 + 3 = 8 data bits, no parity and one stop bit, so 10 bits
    // in all; at 921600 baud the frame lasts about 10.85 us.
    int data = 5 + int((lcrh >> 5) & 3u);
    bool parity = lcrh & 0x2u, even = lcrh & 0x4u;
    int stops = (lcrh & 0x8u) ? 2 : 1;
    int bits = 1 + data + (parity ? 1 : 0) + stops;
    double bitPs = double(chip::kPsPerSecond) / baud;
    uint64_t framePs = uint64_t(std::llround(bits * bitPs));
    uint64_t start = endPs > framePs ? endPs - framePs : 0;
    // A byte that would overlap the one before it on this line starts where that one ended, which
    // keeps the wire's changes in time order.
    start = std::max(start, lineFreePs_[line]);
    lineFreePs_[line] = start + framePs;
    horizonPs_ = std::max(horizonPs_, 2 * framePs);
    if (baud != lastBaud_[line]) {
        lastBaud_[line] = baud;
        char text[96];
        std::snprintf(text, sizeof text, "%s %.3f baud %d%c%d", kLineNames[line], baud, data,
                      parity ? (even ? 'E' : 'O') : 'N', stops);
        vcd_.comment(start, text);
    }
    int ones = 0;
    auto at = [&](int k) { return start + uint64_t(std::llround(k * bitPs)); };
    vcd_.change(lines_[line], at(0), 0); // start bit
    for (int k = 0; k < data; ++k) {
        int b = (value >> k) & 1;
        ones += b;
        vcd_.change(lines_[line], at(1 + k), b);
    }
    // The parity bit makes the count of ones even or odd: 0x03 has two ones, so even parity sends
    // 0 and odd sends 1.
    if (parity) vcd_.change(lines_[line], at(1 + data), even ? (ones & 1) : !(ones & 1));
    vcd_.change(lines_[line], at(1 + data + (parity ? 1 : 0)), 1); // stop bit(s), then idle
}

void WaveTrace::exception(int exception, bool active, uint64_t cycle) {
    auto it = handlerWire_.find(exception);
    if (it == handlerWire_.end()) return;
    const chip::Clock &c = board_.chip.clock;
    // The cycle may lie ahead of the clock: with the clock at 1000, cycle 1010 is stamped 10
    // cycles from now. One already past gets the present time.
    uint64_t ps = cycle >= c.cycles() ? c.psAfter(cycle - c.cycles()) : c.nowPs();
    vcd_.change(it->second, ps, active ? 1 : 0);
}

void WaveTrace::pf2(bool level, uint64_t ps) { vcd_.change(pf2_, ps, level ? 1 : 0); }

void WaveTrace::poll() {
    uint64_t now = board_.chip.clock.nowPs();
    // A byte is known when it ends: anything older than twice the longest frame is settled.
    if (now < lastFlushPs_ + chip::kPsPerSecond / 1000 || now < horizonPs_) return;
    lastFlushPs_ = now;
    // Cannot wrap below zero, because the test above returns while now is less than horizonPs_.
    vcd_.flushBefore(now - horizonPs_);
}

void WaveTrace::finish() { vcd_.finish(); }

} // namespace app
