// Value-change dump (IEEE 1364 VCD) of one-bit wires, time-stamped in nanoseconds, as GTKWave and
// PulseView read it.
//
//   io::VcdWriter vcd(file);
//   int tx = vcd.wire("board", "uart1_tx", 1);   // declare every wire first (initial level)
//   vcd.change(tx, ps, 0);                       // changes may come out of order ...
//   vcd.flushBefore(ps);                         // ... up to the time flushed
//   vcd.finish();
//
// Changes are kept until flushBefore() and written in time order (ties in the order given), so a
// caller that learns of a waveform only when it ends (a serial byte: its stop bit) can still add
// its earlier edges. A change to the level a wire already has is not written. Comments go into
// the change section at their time ($comment ... $end; viewers skip them).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace io {

class VcdWriter {
public:
    explicit VcdWriter(FILE *out, std::string version = "board-sim");
    int wire(const std::string &scope, const std::string &name, int initial);
    void change(int wire, uint64_t ps, int level);
    void comment(uint64_t ps, const std::string &text);
    // Write every change before `ps` (picoseconds); later calls must not add anything earlier.
    void flushBefore(uint64_t ps);
    void finish();
    uint64_t written() const { return written_; }
    size_t wires() const { return wires_.size(); }

private:
    struct Wire {
        std::string scope, name, id;
        int level;
    };
    struct Change {
        uint64_t ps;
        uint64_t seq;
        int wire; // -1: comment
        int level;
        std::string text;
    };
    void header();
    FILE *out_;
    std::string version_;
    std::vector<Wire> wires_;
    std::vector<Change> pending_;
    uint64_t seq_ = 0, written_ = 0;
    uint64_t lastNs_ = UINT64_MAX;
    uint64_t flushedPs_ = 0;
    bool started_ = false;
};

} // namespace io
