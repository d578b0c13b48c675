// A debugged target for the protocol's tests and fuzzer: 64 KB of memory at 0x20000000, the
// register file, breakpoints recorded, a resume that reports a prepared stop.
#pragma once
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "register_layout.h"
#include "target.h"

class FakeTarget : public gdb::Target {
public:
    static constexpr uint32_t kBase = 0x20000000, kSize = 0x10000;
    uint64_t regs[gdb::kRegCount] = {};
    std::vector<uint8_t> mem = std::vector<uint8_t>(kSize, 0);
    std::vector<std::tuple<int, uint32_t, uint32_t, bool>> breaks; // type, addr, len, on
    gdb::StopInfo next;  // what resume() reports
    int resumes = 0, steps = 0;
    std::string lastMonitor;

    bool readRegister(int n, uint64_t &v) override {
        v = regs[n];
        return true;
    }
    bool writeRegister(int n, uint64_t v) override {
        regs[n] = v;
        return true;
    }
    bool readMemory(uint32_t addr, uint8_t *out, uint32_t len) override {
        if (!inside(addr, len)) return false;
        std::memcpy(out, &mem[addr - kBase], len);
        return true;
    }
    bool writeMemory(uint32_t addr, const uint8_t *in, uint32_t len) override {
        if (!inside(addr, len)) return false;
        std::memcpy(&mem[addr - kBase], in, len);
        return true;
    }
    bool setBreak(gdb::BreakType t, uint32_t addr, uint32_t len, bool on) override {
        if (addr == 0xdead) return false; // a place the target refuses
        breaks.emplace_back(int(t), addr, len, on);
        return true;
    }
    gdb::StopInfo resume(bool step) override {
        ++resumes;
        steps += step;
        return next;
    }
    gdb::StopInfo lastStop() override { return next; }
    std::string monitor(const std::string &cmd) override {
        lastMonitor = cmd;
        return cmd == "quiet" ? "" : "did " + cmd + "\n";
    }

private:
    static bool inside(uint32_t addr, uint32_t len) {
        return addr >= kBase && uint64_t(addr) + len <= uint64_t(kBase) + kSize;
    }
};
