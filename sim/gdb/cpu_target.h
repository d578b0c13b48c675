// The debugged target over the emulator core: registers, memory as a debugger sees it (device
// reads without side effects), breakpoints and watchpoints of the core, run control, the stop
// reports and the monitor commands.
//
// A stop that ends the run (a fault, a limit) is first reported as a signal, so the debugger can
// look at the state; resuming after it reports the end: "terminated" after a fault, "exited"
// after a limit. Exit is reported as such at once.
#pragma once
#include <functional>
#include <vector>

#include "cpu.h"
#include "target.h"

namespace gdb {

class CpuTarget : public Target {
public:
    struct Board {
        std::function<void()> reset; // the chip's models and the sensor model, before the core
        std::function<int()> exitCode;
        // The core is about to run after a stop (real-time pacing starts afresh: the time the
        // debugger held the core is no lag).
        std::function<void()> resumed;
    };
    CpuTarget(core::Cpu &cpu, Board board) : cpu_(cpu), board_(std::move(board)) {}

    bool readRegister(int regno, uint64_t &value) override;
    bool writeRegister(int regno, uint64_t value) override;
    bool readMemory(uint32_t addr, uint8_t *out, uint32_t len) override;
    bool writeMemory(uint32_t addr, const uint8_t *in, uint32_t len) override;
    bool setBreak(BreakType type, uint32_t addr, uint32_t len, bool on) override;
    StopInfo resume(bool step) override;
    StopInfo lastStop() override { return last_; }
    std::string monitor(const std::string &cmd) override;

    // The debugger left: every breakpoint and watchpoint goes.
    void clearBreaks();
    // Before the core runs on after a stop.
    void resuming() {
        if (board_.resumed) board_.resumed();
    }
    // After the core stopped on its own (a debugger attached while it ran).
    void noteStop() { last_ = describe(cpu_.stopReason()); }

private:
    StopInfo describe(core::StopReason why);

    core::Cpu &cpu_;
    Board board_;
    StopInfo last_;
    struct Break {
        BreakType type;
        uint32_t addr, len;
    };
    std::vector<Break> breaks_;
};

} // namespace gdb
