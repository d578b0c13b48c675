// The emulated board: the chip model behind the CPU core, UART0 wired to the console sink, UART1
// to a pluggable peer, port F pins 1-3 to the LED trace, and the logs of what crossed the lines.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chip.h"
#include "machine.h"

namespace app {

// Timestamped log of everything that crossed the board's wires (one line per event).
class EventLog {
public:
    explicit EventLog(FILE *f) : f_(f) {}
    void uartByte(const char *dir, uint8_t b, uint64_t ps);
    void consoleLine(const std::string &text, uint64_t ps);
    void led(uint8_t levels, uint64_t ps);
    void note(const std::string &text, uint64_t ps);

private:
    FILE *f_;
};

// A byte on a line, with the rate it was sent at and the end of its stop bit (for traces).
using LineTap = std::function<void(uint8_t byte, double baud, uint64_t endPs)>;

// UART0's far end: the console. Bytes go to the sink as they finish on the line, and on to a
// terminal line (pty, TCP) when one is wired.
class Console : public chip::SerialPeer {
public:
    Console(FILE *sink, EventLog *log) : sink_(sink), log_(log) {}
    void lineByte(uint8_t byte, double baud, uint64_t endPs) override;
    uint64_t bytes() const { return bytes_; }
    void flush();
    void forwardTo(chip::SerialPeer *p) { forward_ = p; }
    void tap(LineTap t) { tap_ = std::move(t); }

private:
    FILE *sink_;
    EventLog *log_;
    chip::SerialPeer *forward_ = nullptr;
    LineTap tap_;
    uint64_t bytes_ = 0;
    std::string line_;
};

// UART1's far end when no sensor model is attached: nothing, a loopback (every byte sent comes
// back), or bytes from a file sent back-to-back at the rate UART1 is programmed to, starting once
// its receiver is enabled (and not before `startPs`).
class Uart1Peer : public chip::SerialPeer, public chip::Device {
public:
    enum Mode { kNone, kLoopback, kFile };
    Uart1Peer(chip::Chip &chip, Mode mode, std::vector<uint8_t> feed, uint64_t startPs);
    void lineByte(uint8_t byte, double baud, uint64_t endPs) override;
    uint64_t nextEventPs() const override;
    void advanceTo(uint64_t nowPs) override;

    void setLogs(FILE *txLog, FILE *rxLog, EventLog *events) {
        txLog_ = txLog;
        rxLog_ = rxLog;
        events_ = events;
    }
    uint64_t txBytes() const { return txBytes_; }
    uint64_t rxBytes() const { return rxBytes_; }
    // Log a byte sent towards the firmware at `baud` (used also by the sensor model's wiring).
    void received(uint8_t b, uint64_t ps, double baud);
    // Hand every byte the firmware sends on to another far end as well (the sensor model).
    void forwardTo(chip::SerialPeer *p) { forward_ = p; }
    // Watch both directions (the waveform trace).
    void tapTx(LineTap t) { txTap_ = std::move(t); }
    void tapRx(LineTap t) { rxTap_ = std::move(t); }

private:
    chip::Chip &chip_;
    Mode mode_;
    std::vector<uint8_t> feed_;
    size_t fed_ = 0;
    uint64_t startPs_;
    uint64_t nextPs_ = chip::kNever;
    struct Pending {
        uint8_t byte;
        double baud;
        uint64_t ps;
    };
    std::deque<Pending> loop_;
    chip::SerialPeer *forward_ = nullptr;
    LineTap txTap_, rxTap_;
    FILE *txLog_ = nullptr, *rxLog_ = nullptr;
    EventLog *events_ = nullptr;
    uint64_t txBytes_ = 0, rxBytes_ = 0;
    void scheduleFeed(uint64_t fromPs);
};

// core::Machine over the chip model.
class Board : public core::Machine {
public:
    Board();
    chip::Chip chip;

    uint32_t busRead(uint32_t addr, unsigned size) override { return chip.bus.read(addr, size); }
    void busWrite(uint32_t addr, uint32_t value, unsigned size) override { chip.bus.write(addr, value, size); }
    bool busDecodes(uint32_t blockBase) const override;
    bool debugRead(uint32_t addr, unsigned size, uint32_t &value) override { return chip.bus.peek(addr, size, value); }
    void step(uint64_t cycles) override { chip.step(cycles); }
    uint64_t cycles() const override { return chip.clock.cycles(); }
    uint64_t wakeCycle() const override { return chip.clock.wakeCycle(); }
    double seconds() const override { return chip.clock.seconds(); }
    uint32_t hz() const override { return chip.clock.hz(); }
    int pendingException() override;
    void acknowledge(int exception) override;
    void complete(int exception) override;
    uint32_t vtor() const override { return chip.scb.vtor(); }
    uint32_t fpccr() const override { return chip.scb.fpccr(); }
    uint32_t cpacr() const override { return chip.scb.cpacr(); }

    // Every peripheral model back to its reset state (the debugger's "monitor reset").
    void resetModels();

    // LED trace of port F pins 1-3; `pf2` (optional) sees every change of PF2's level.
    void traceLeds(EventLog *log, std::function<void(bool level, uint64_t ps)> pf2 = {});
    uint64_t pf2Changes() const { return pf2Changes_; }
    const std::vector<double> &pf2Times() const { return pf2Times_; }

private:
    uint64_t pf2Changes_ = 0;
    std::vector<double> pf2Times_;
    EventLog *ledLog_ = nullptr;
    std::function<void(bool, uint64_t)> pf2Tap_;
};

} // namespace app
