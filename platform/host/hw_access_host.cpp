// Host versions of the platform's hardware accessors: registers are the chip model's, PRIMASK is
// a variable, the delay loop advances emulated time.
#include "hw_access.h"

#include "host_board.h"

extern "C" uint32_t hwRead32(uint32_t addr) {
    chip::Chip &c = hostChip();
    uint32_t v = c.bus.read(addr, 4);
    hostAdvanceCycles(hostAccessCycles());
    return v;
}

extern "C" void hwWrite32(uint32_t addr, uint32_t value) {
    chip::Chip &c = hostChip();
    c.bus.write(addr, value, 4);
    hostAdvanceCycles(hostAccessCycles()); // also takes an interrupt the write made pending
}

extern "C" uint32_t cpuPrimask(void) { return hostPrimask(); }

extern "C" uint32_t cpuIrqDisable(void) {
    uint32_t was = hostPrimask();
    hostSetPrimask(1);
    return was;
}

extern "C" uint32_t cpuIrqEnable(void) {
    uint32_t was = hostPrimask();
    hostSetPrimask(0);
    hostServiceInterrupts();
    return was;
}

extern "C" void cpuDelayLoop(uint32_t count) { hostAdvanceCycles(3ull * count); }
