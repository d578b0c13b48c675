/*
 * Answers a debugger's requests through calls on the emulated core and turns the core's stop
 * reasons into stop reports. resume() runs or steps the core, and describe() translates the reason
 * it came back with. The result is kept in last_, from which the next resume() tells whether the
 * end of the run has been reported yet. breaks_ mirrors the breakpoints and watchpoints set in the
 * core, so that clearBreaks() can take them out when the debugger leaves.
 */
#include "cpu_target.h"

#include <algorithm>
#include <cstdio>

#include "register_layout.h"

namespace gdb {

namespace {

// Indexed by register number minus kRegMsp, so the order must match register_layout.h: number 36
// gives entry 2, PRIMASK.
const core::SysReg kSysRegs[] = {core::SysReg::kMsp,     core::SysReg::kPsp,       core::SysReg::kPrimask,
                                 core::SysReg::kBasepri, core::SysReg::kFaultmask, core::SysReg::kControl};

int faultSignal(const std::string &kind) {
    if (kind == "undefined-instruction" || kind == "invalid-state" || kind == "no-coprocessor") return kSigIll;
    if (kind == "breakpoint") return kSigTrap;
    if (kind == "unaligned-access") return kSigBus;
    if (kind == "stuck") return kSigAbrt;
    return kSigSegv; // memory, bus and the escalated faults
}

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

} // namespace

bool CpuTarget::readRegister(int n, uint64_t &v) {
    if (n < 0 || n >= kRegCount) return false;
    // Each test relies on those before it: past 16, a number below kRegFpscr is one of 17 to 32,
    // so 20 reads d3. Bit 0 of the pc is masked off, as instruction addresses are even.
    if (n < 16) v = cpu_.reg(n) & (n == 15 ? ~1u : ~0u);
    else if (n == kRegXpsr) v = cpu_.sysReg(core::SysReg::kXpsr);
    else if (n < kRegFpscr) v = cpu_.dReg(n - kRegD0);
    else if (n == kRegFpscr) v = cpu_.sysReg(core::SysReg::kFpscr);
    else v = cpu_.sysReg(kSysRegs[n - kRegMsp]);
    return true;
}

bool CpuTarget::writeRegister(int n, uint64_t v) {
    if (n < 0 || n >= kRegCount) return false;
    // The d registers alone take all 64 bits of v; for the others the upper half is dropped.
    if (n < 16) cpu_.setReg(n, uint32_t(v));
    else if (n == kRegXpsr) cpu_.setSysReg(core::SysReg::kXpsr, uint32_t(v));
    else if (n < kRegFpscr) cpu_.setDReg(n - kRegD0, v);
    else if (n == kRegFpscr) cpu_.setSysReg(core::SysReg::kFpscr, uint32_t(v));
    else cpu_.setSysReg(kSysRegs[n - kRegMsp], uint32_t(v));
    return true;
}

bool CpuTarget::readMemory(uint32_t addr, uint8_t *out, uint32_t len) { return cpu_.debugRead(addr, out, len); }
bool CpuTarget::writeMemory(uint32_t addr, const uint8_t *in, uint32_t len) { return cpu_.debugWrite(addr, in, len); }

bool CpuTarget::setBreak(BreakType type, uint32_t addr, uint32_t len, bool on) {
    bool ok = false;
    if (type == kSoftwareBreak || type == kHardwareBreak) {
        // Both kinds are the core's breakpoints: nothing is written into the code.
        bool other = std::any_of(breaks_.begin(), breaks_.end(), [&](const Break &b) {
            return b.addr == addr && b.type != type && (b.type == kSoftwareBreak || b.type == kHardwareBreak);
        });
        // An address may carry a software and a hardware break at once, with one core breakpoint
        // behind both. While the other type holds the address the core is left alone, whether
        // setting or removing; otherwise removing one would disable the other.
        ok = other || cpu_.setDebugBreakpoint(addr, on);
        // The length plays no part for breakpoints; zero lets a removal match its record whatever
        // length it came with.
        len = 0;
    } else {
        int t = type == kWriteWatch ? core::kWatchWrite : type == kReadWatch ? core::kWatchRead : core::kWatchAccess;
        ok = cpu_.setWatchpoint(addr, len, t, on);
    }
    if (!ok) return false;
    auto it = std::find_if(breaks_.begin(), breaks_.end(),
                           [&](const Break &b) { return b.type == type && b.addr == addr && b.len == len; });
    // Setting the same break twice leaves one record, so one removal is enough to forget it.
    if (on && it == breaks_.end()) breaks_.push_back({type, addr, len});
    if (!on && it != breaks_.end()) breaks_.erase(it);
    return true;
}

void CpuTarget::clearBreaks() {
    while (!breaks_.empty()) {
        Break b = breaks_.back();
        // A successful setBreak() erases the record itself; when the core refuses, the record is
        // dropped here, or the loop would not end.
        if (!setBreak(b.type, b.addr, b.len, false)) breaks_.pop_back();
    }
}

StopInfo CpuTarget::describe(core::StopReason why) {
    StopInfo s;
    switch (why) {
    case core::StopReason::kNone: break; // at reset, before the first instruction
    case core::StopReason::kDebug: {
        const core::DebugStop &d = cpu_.debugStop();
        if (d.kind == core::DebugStop::kInterrupt) s.signal = kSigInt;
        if (d.kind == core::DebugStop::kWatchpoint) {
            s.watchKind = d.watchType == core::kWatchWrite ? "watch" : d.watchType == core::kWatchRead ? "rwatch" : "awatch";
            s.watchAddress = d.address;
        }
        break;
    }
    case core::StopReason::kExit:
        s.kind = StopInfo::kExited;
        s.exitCode = board_.exitCode ? board_.exitCode() : 0;
        break;
    case core::StopReason::kFault:
        // Shown on the faulting instruction (a data fault leaves the core at its block's start).
        s.signal = cpu_.fault() ? faultSignal(cpu_.fault()->kind) : kSigSegv;
        // Describing a fault therefore changes the core's state. A recorded pc of zero leaves the
        // register alone.
        if (cpu_.fault() && cpu_.fault()->pc) cpu_.setReg(15, cpu_.fault()->pc);
        break;
    default: s.signal = kSigXcpu; break; // a time or cycle limit: "CPU time limit exceeded"
    }
    return s;
}

StopInfo CpuTarget::resume(bool step) {
    core::StopReason now = cpu_.stopReason();
    // A memory fault is told in two steps: the resume that hit it returned a stop with kSigSegv,
    // the next returns kTerminated with the same signal, and later ones repeat that from last_
    // without running the core.
    if (now != core::StopReason::kNone && now != core::StopReason::kDebug) {
        // The run is over; this is its end.
        if (last_.kind != StopInfo::kStopped) return last_;
        StopInfo s;
        if (now == core::StopReason::kFault) {
            s.kind = StopInfo::kTerminated;
            s.signal = last_.signal;
        } else {
            s.kind = StopInfo::kExited;
        }
        return last_ = s;
    }
    resuming();
    cpu_.resume();
    core::StopReason why = step ? cpu_.step() : cpu_.run();
    return last_ = describe(why);
}

std::string CpuTarget::monitor(const std::string &cmdLine) {
    std::string cmd = cmdLine;
    while (!cmd.empty() && (cmd.back() == ' ' || cmd.back() == '\n')) cmd.pop_back();
    char b[128];
    if (cmd == "cycles") {
        std::snprintf(b, sizeof b, "%llu cycles, %llu instructions\n", (unsigned long long)cpu_.cycles(),
                      (unsigned long long)cpu_.instructions());
        return b;
    }
    if (cmd == "time") {
        std::snprintf(b, sizeof b, "%.9f s emulated\n", cpu_.machine().seconds());
        return b;
    }
    if (cmd == "fault") {
        const auto &f = cpu_.fault();
        if (!f) return "no fault\n";
        std::string r = "fault: " + f->kind + " at pc " + hex32(f->pc);
        if (f->hasAddress) r += ", address " + hex32(f->address);
        if (!f->detail.empty()) r += " (" + f->detail + ")";
        r += "\n";
        for (const std::string &t : f->backtrace) r += "    at " + t + "\n";
        return r;
    }
    if (cmd == "reset") {
        if (board_.reset) board_.reset();
        cpu_.reset();
        // Without this, lastStop() would go on reporting the stop from before the reset.
        last_ = StopInfo();
        return "board reset; the core is at the reset vector\n";
    }
    if (cmd.empty() || cmd == "help")
        return "monitor commands:\n"
               "  cycles   CPU cycles and instructions so far\n"
               "  time     emulated time (it stands still while the core is stopped)\n"
               "  fault    the fault that stopped the run: kind, pc, address, backtrace\n"
               "  reset    reset the board and the sensor model; hold the core at the reset vector\n";
    return "unknown monitor command '" + cmd + "' (monitor help lists them)\n";
}

} // namespace gdb
