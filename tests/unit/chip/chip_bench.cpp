// Speed of the chip model's hot paths as board-sim uses them: MMIO reads and writes through the
// bus, and step() with and without events falling due. Prints figures; judges nothing.
#include <chrono>
#include <cstdio>

#include "chip.h"

namespace {

struct Sink : chip::SerialPeer {
    unsigned n = 0;
    void lineByte(uint8_t, double, uint64_t) override { ++n; }
};

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main() {
    chip::Chip c;
    c.bus.write(0x400FE618, 0xFF, 4); // RCGCUART
    c.step(3);
    c.bus.write(0x4000D024, 5, 4);
    c.bus.write(0x4000D028, 27, 4);
    c.bus.write(0x4000D02C, 0x70, 4);
    c.bus.write(0x4000D030, 0x301, 4);
    Sink sink;
    c.uart(1).setPeer(&sink);

    const int kAccesses = 20000000;
    auto t0 = std::chrono::steady_clock::now();
    uint32_t acc = 0;
    for (int i = 0; i < kAccesses; ++i) acc += c.bus.read(0x4000D018, 4);
    double readS = seconds(t0);

    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kAccesses; ++i) c.bus.write(0x4000D038, uint32_t(i) & 0x10u, 4);
    double writeS = seconds(t0);

    // Quiet stepping: 10-cycle blocks, no events due.
    const uint64_t kSteps = 100000000;
    t0 = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < kSteps; ++i) c.step(10);
    double quietS = seconds(t0);

    // Busy stepping: UART1 kept transmitting (an event every ~867 cycles at 80 MHz equivalents).
    t0 = std::chrono::steady_clock::now();
    uint64_t busyCycles = 0;
    for (uint64_t i = 0; i < kSteps / 10; ++i) {
        if (c.uart(1).txCount() < 8) c.bus.write(0x4000D000, 0x55, 4);
        c.step(10);
        busyCycles += 10;
    }
    double busyS = seconds(t0);

    std::printf("chip model hot paths (checksum %u)\n", acc);
    std::printf("  bus read  (UART FR):   %6.1f ns/access\n", readS * 1e9 / kAccesses);
    std::printf("  bus write (UART IM):   %6.1f ns/access\n", writeS * 1e9 / kAccesses);
    std::printf("  step(10), no events:   %6.2f ns/step  = %8.0f emulated MHz of stepping alone\n",
                quietS * 1e9 / double(kSteps), double(kSteps) * 10 / quietS / 1e6);
    std::printf("  step(10), UART busy:   %6.2f ns/step  = %8.0f emulated MHz, %u bytes sent\n",
                busyS * 1e9 / double(kSteps / 10), double(busyCycles) / busyS / 1e6, sink.n);
    return 0;
}
