// What the protocol's command handler needs from the debugged target. board-sim implements it
// over the emulator core (cpu_target.h); the unit tests and the fuzzer over a small fake.
#pragma once
#include <cstdint>
#include <string>

namespace gdb {

// Signal numbers as the protocol carries them (GDB's own numbering).
enum Signal { kSigInt = 2, kSigIll = 4, kSigTrap = 5, kSigAbrt = 6, kSigBus = 10, kSigSegv = 11, kSigXcpu = 24 };

struct StopInfo {
    enum Kind { kStopped, kExited, kTerminated } kind = kStopped;
    int signal = kSigTrap; // kStopped, kTerminated
    int exitCode = 0;      // kExited
    // A watchpoint stop: "watch", "rwatch" or "awatch" and the data address.
    std::string watchKind;
    uint32_t watchAddress = 0;
};

enum BreakType { kSoftwareBreak = 0, kHardwareBreak = 1, kWriteWatch = 2, kReadWatch = 3, kAccessWatch = 4 };

class Target {
public:
    virtual ~Target() = default;
    // Registers by their number in the target description (register_layout.h).
    virtual bool readRegister(int regno, uint64_t &value) = 0;
    virtual bool writeRegister(int regno, uint64_t value) = 0;
    virtual bool readMemory(uint32_t addr, uint8_t *out, uint32_t len) = 0;
    virtual bool writeMemory(uint32_t addr, const uint8_t *in, uint32_t len) = 0;
    virtual bool setBreak(BreakType type, uint32_t addr, uint32_t len, bool on) = 0;
    // Run until the next stop (step: one instruction). Blocks while the target runs.
    virtual StopInfo resume(bool step) = 0;
    // The stop the target is in now (answer to '?').
    virtual StopInfo lastStop() = 0;
    // "monitor CMD": the text to show.
    virtual std::string monitor(const std::string &cmd) = 0;
};

} // namespace gdb
