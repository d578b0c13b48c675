// The core's debugger support: stops before an instruction (breakpoints, watched accesses,
// steps), resuming without charging a block twice, watchpoints and debugger memory access.
//
// Cost: with no watchpoint nothing here is on the CPU's path. A breakpoint is a code hook on its
// one address. A watchpoint adds memory hooks on its range and a code hook on every instruction
// (so the stop lands right after the accessing instruction, which is then undone); both go away
// with the last watchpoint, since any memory hook puts every load and store on Unicorn's slow
// path.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unicorn/unicorn.h>

#include "cpu.h"

namespace core {

namespace {

// EPSR.IT (ITSTATE, firstcond:mask) sits in xPSR bits 26:25 (IT[1:0]) and 15:10 (IT[7:2]).
uint8_t itStateOf(uint32_t xpsr) { return uint8_t(((xpsr >> 25) & 3u) | ((xpsr >> 8) & 0xFCu)); }
uint32_t withItState(uint32_t xpsr, uint8_t it) {
    return (xpsr & ~0x0600FC00u) | (uint32_t(it & 3u) << 25) | (uint32_t(it & 0xFCu) << 8);
}

// ITSTATE in force for the instruction at `pc`, walking the Thumb code from `from` (whose bytes
// start at `code`), where `state` held (ARMv7-M ITAdvance()).
uint8_t itStateAt(const uint8_t *code, uint32_t from, uint32_t pc, uint8_t state) {
    for (uint32_t a = from; a + 2 <= pc;) {
        uint16_t h = uint16_t(code[a - from] | code[a - from + 1] << 8);
        if (state == 0 && (h & 0xFF00u) == 0xBF00u && (h & 0x000Fu) != 0) {
            state = uint8_t(h); // IT: its condition and mask hold from the next instruction on
        } else if (state != 0) {
            state = (state & 7u) == 0 ? 0 : uint8_t((state & 0xE0u) | ((state << 1) & 0x1Fu));
        }
        a += (h & 0xF800u) >= 0xE800u ? 4 : 2; // 0b11101, 0b11110, 0b11111: a 32-bit instruction
    }
    return state;
}

constexpr uint32_t kPeriphBase = 0x40000000u, kPeriphEnd = 0x40100000u;
constexpr uint32_t kScsBase = 0xE000E000u, kScsEnd = 0xE000F000u;

void hookDebugBreak(uc_engine *, uint64_t addr, uint32_t, void *u) {
    static_cast<Cpu *>(u)->onDebugBreakpoint(uint32_t(addr));
}
void hookWatchedInstruction(uc_engine *, uint64_t addr, uint32_t, void *u) {
    static_cast<Cpu *>(u)->onWatchedInstruction(uint32_t(addr));
}
void hookWatchedAccess(uc_engine *, uc_mem_type type, uint64_t addr, int size, int64_t, void *u) {
    static_cast<Cpu *>(u)->onWatchedAccess(type == UC_MEM_WRITE, uint32_t(addr), size);
}

void check(uc_err e, const char *what) {
    if (e != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(e));
}

bool isDevice(uint32_t addr) {
    return (addr >= kPeriphBase && addr < kPeriphEnd) || (addr >= kScsBase && addr < kScsEnd);
}

} // namespace

void Cpu::resetDebugState() {
    debugStop_ = DebugStop();
    midBlockPc_ = continueAt_ = skipBreakAt_ = watchSkipPc_ = UINT32_MAX;
    hit_ = WatchHit();
}

// A stop taken after the block holding `pc` was charged (a code hook fired inside it).
void Cpu::stopMidBlock(uint32_t pc) {
    pc &= ~1u;
    midBlockPc_ = (pc >= currentBlock() && pc < currentBlock() + currentBlockSize()) ? pc : UINT32_MAX;
}

void Cpu::stopForStep(uint32_t pc) {
    debugStop_ = {DebugStop::kStep, pc & ~1u, 0};
    if (stop_ == StopReason::kNone) stop_ = StopReason::kDebug;
}

void Cpu::stopForDebugger() {
    if (stop_ != StopReason::kNone) return;
    debugStop_ = {DebugStop::kInterrupt, reg(15) & ~1u, 0};
    requestStop(StopReason::kDebug);
}

void Cpu::resume() {
    if (stop_ != StopReason::kDebug) return;
    stop_ = StopReason::kNone;
    debugStop_ = DebugStop();
    wantStop_ = false;
    uint32_t pc = reg(15) & ~1u;
    continueAt_ = UINT32_MAX;
    if (pc == midBlockPc_) {
        // The block's remainder runs as a block of its own: not charged again, and the previous
        // block's branch is settled by the block after it.
        continueAt_ = pc;
        savedTakenPending_ = takenPending_;
        takenPending_ = 0;
        slowPath_ = true;
    }
    regate();
    midBlockPc_ = UINT32_MAX;
    skipBreakAt_ = UINT32_MAX;
    for (const DebugBreakpoint &b : debugBreakpoints_)
        if (b.addr == pc) skipBreakAt_ = pc;
    watchSkipPc_ = pc;
}

StopReason Cpu::step() {
    resume();
    return runLoop(true);
}

// ---------------------------------------------------------------------------------------------
// Breakpoints

bool Cpu::setDebugBreakpoint(uint32_t addr, bool on) {
    addr &= ~1u;
    if (!hostPtr(addr, 2)) return false;
    auto it = std::find_if(debugBreakpoints_.begin(), debugBreakpoints_.end(),
                           [addr](const DebugBreakpoint &b) { return b.addr == addr; });
    if (on == (it != debugBreakpoints_.end())) return true;
    if (on) {
        uc_hook h;
        check(uc_hook_add(uc_, &h, UC_HOOK_CODE, (void *)hookDebugBreak, this, addr, addr), "breakpoint");
        debugBreakpoints_.push_back({addr, reinterpret_cast<void *>(h)});
    } else {
        uc_hook_del(uc_, reinterpret_cast<uc_hook>(it->hook));
        debugBreakpoints_.erase(it);
    }
    // Code already translated does not call a hook added later: the blocks holding it go.
    uc_ctl_remove_cache(uc_, addr, addr + 2);
    return true;
}

void Cpu::onDebugBreakpoint(uint32_t addr) {
    if (addr == skipBreakAt_) { // the instruction the core resumes from
        skipBreakAt_ = UINT32_MAX;
        return;
    }
    skipBreakAt_ = UINT32_MAX;
    if (stop_ != StopReason::kNone) return;
    bool charged = stoppedAt_ == UINT32_MAX; // else the block hook stopped in front of this block
    debugStop_ = {DebugStop::kBreakpoint, addr, 0};
    stop_ = StopReason::kDebug;
    stoppedAt_ = addr;
    breakpointInBlock_ = charged;
    if (charged) stopMidBlock(addr);
    uc_emu_stop(uc_);
}

// Unicorn cannot stop inside an IT block: a breakpoint on an instruction the block covers fires
// (GDB plants its stepping breakpoints on the next instruction that will run, often one of
// those), and the engine runs on past the IT block, to the next instruction it can stop in front
// of (the end of the translated block, or a later hook). The core is then there, not on the
// breakpoint: the stop is taken where it is, so that resuming does not run a covered instruction
// again, and without its condition. Elsewhere the engine stops on the breakpoint's instruction
// and nothing changes.
void Cpu::settleBreakpointStop() {
    if (!breakpointInBlock_) return;
    breakpointInBlock_ = false;
    const uint32_t at = reg(15) & ~1u, fired = stoppedAt_;
    if (at == fired) return;
    stoppedAt_ = at;
    // Still inside the block charged when the breakpoint fired only if later in it; anywhere else
    // (a branch back to the block's start included) the next block has not been charged.
    const bool sameBlock = at > fired && at < currentBlock() + currentBlockSize();
    midBlockPc_ = sameBlock ? at : UINT32_MAX;
}

// ---------------------------------------------------------------------------------------------
// Watchpoints

bool Cpu::setWatchpoint(uint32_t addr, uint32_t len, int type, bool on) {
    if (len == 0 || !(type & kWatchAccess) || !hostPtr(addr, len)) return false;
    auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch &w) {
        return w.addr == addr && w.len == len && w.type == type;
    });
    if (on) {
        Watch w{addr, len, type, {}};
        // Unicorn matches a hook's range against an access's first byte: widen it by a word.
        uint64_t lo = addr >= 8 ? addr - 7 : 0, hi = uint64_t(addr) + len - 1;
        for (int t : {kWatchWrite, kWatchRead}) {
            if (!(type & t)) continue;
            uc_hook h;
            check(uc_hook_add(uc_, &h, t == kWatchWrite ? UC_HOOK_MEM_WRITE : UC_HOOK_MEM_READ,
                              (void *)hookWatchedAccess, this, lo, hi),
                  "watchpoint");
            w.hooks.push_back(reinterpret_cast<void *>(h));
        }
        if (!watchCodeHook_) {
            uc_hook h;
            check(uc_hook_add(uc_, &h, UC_HOOK_CODE, (void *)hookWatchedInstruction, this, 1, 0), "watchpoint");
            watchCodeHook_ = reinterpret_cast<void *>(h);
        }
        watches_.push_back(std::move(w));
    } else {
        if (it == watches_.end()) return false;
        for (void *h : it->hooks) uc_hook_del(uc_, reinterpret_cast<uc_hook>(h));
        watches_.erase(it);
        if (watches_.empty() && watchCodeHook_) {
            uc_hook_del(uc_, reinterpret_cast<uc_hook>(watchCodeHook_));
            watchCodeHook_ = nullptr;
        }
    }
    uc_ctl_flush_tlb(uc_);
    return true;
}

void Cpu::onWatchedInstruction(uint32_t addr) {
    if (hit_.pending) {
        // The accessing instruction has run: stop before this one. The registers are put back
        // once Unicorn has returned (a PC written from a hook would make it run on from there).
        uc_emu_stop(uc_);
        return;
    }
    lastPc_ = addr;
    if (addr != watchSkipPc_) watchSkipPc_ = UINT32_MAX;
}

// Called before the access is done: a store's old bytes are still in memory.
void Cpu::onWatchedAccess(bool isWrite, uint32_t addr, int size) {
    if (lastPc_ == watchSkipPc_ || (stop_ != StopReason::kNone && !hit_.pending)) return;
    uint32_t end = addr + uint32_t(size);
    int type = isWrite ? kWatchWrite : kWatchRead;
    bool matched = false;
    uint32_t at = addr;
    for (const Watch &w : watches_)
        if ((w.type & type) && addr < w.addr + w.len && end > w.addr) {
            matched = true;
            at = std::max(addr, w.addr);
        }
    if (!matched) return;
    if (hit_.pending && hit_.pc != lastPc_) return;
    if (!hit_.pending) {
        hit_.pending = true;
        hit_.pc = lastPc_;
        hit_.address = at;
        hit_.type = type;
        hit_.block = currentBlock();
        hit_.blockSize = currentBlockSize();
        hit_.xpsr = xpsr(); // inside a translated block: the IT state it was entered with
        for (int i = 0; i < 15; ++i) hit_.regs[i] = reg(i);
    }
    if (isWrite)
        if (const uint8_t *p = hostPtr(addr, uint32_t(size))) hit_.undo.push_back({addr, {p, p + size}});
}

// Undo the accessing instruction (its stores and register writes) and stop in front of it.
void Cpu::finishWatchStop() {
    WatchHit h = std::move(hit_);
    hit_ = WatchHit();
    for (auto it = h.undo.rbegin(); it != h.undo.rend(); ++it)
        std::memcpy(hostPtr(it->first, uint32_t(it->second.size())), it->second.data(), it->second.size());
    for (int i = 0; i < 15; ++i) setReg(i, h.regs[i]);
    // An accessing instruction inside an IT block resumes with the block's state, else the rest
    // of the block would run without its conditions.
    const uint8_t *code = h.pc >= h.block && h.pc < h.block + h.blockSize ? hostPtr(h.block, h.pc - h.block) : nullptr;
    if (code) writeReg(UC_ARM_REG_XPSR, withItState(h.xpsr, itStateAt(code, h.block, h.pc, itStateOf(h.xpsr))));
    setReg(15, h.pc);
    stoppedAt_ = h.pc;
    midBlockPc_ = (h.pc >= h.block && h.pc < h.block + h.blockSize) ? h.pc : UINT32_MAX;
    debugStop_ = {DebugStop::kWatchpoint, h.address, h.type};
    if (stop_ == StopReason::kNone) stop_ = StopReason::kDebug;
}

// ---------------------------------------------------------------------------------------------
// Memory and registers

bool Cpu::debugRead(uint32_t addr, void *out, uint32_t len) {
    if (readMem(addr, out, len)) return true;
    auto *o = static_cast<uint8_t *>(out);
    while (len) {
        if (!isDevice(addr)) return false;
        unsigned size = (addr % 4 == 0 && len >= 4) ? 4 : (addr % 2 == 0 && len >= 2) ? 2 : 1;
        uint32_t v = 0;
        if (!machine_.debugRead(addr, size, v)) return false;
        std::memcpy(o, &v, size); // little-endian host and target
        o += size;
        addr += size;
        len -= size;
    }
    return true;
}

bool Cpu::debugWrite(uint32_t addr, const void *in, uint32_t len) {
    if (hostPtr(addr, len)) {
        writeMem(addr, in, len);
        if (addr < kFlashBase + kFlashSize) {
            // Code may have changed: translate and cost it again.
            uc_ctl_flush_tlb(uc_);
            blocks_.clear();
            probes_.clear(); // their alignment probes go with them (the slots are cleared below)
            for (size_t i = 0; i < kFastBlocks; ++i) fast_[i] = FastBlock();
            std::fill(flashIndex_.begin(), flashIndex_.end(), -1);
            std::fill(sramIndex_.begin(), sramIndex_.end(), -1); // it indexes blocks_ too
        }
        return true;
    }
    auto *p = static_cast<const uint8_t *>(in);
    debugAccess_ = true;
    debugAccessFailed_ = false;
    while (len && !debugAccessFailed_) {
        unsigned size = (addr % 4 == 0 && len >= 4) ? 4 : (addr % 2 == 0 && len >= 2) ? 2 : 1;
        uint32_t probe = 0, v = 0;
        if (!isDevice(addr) || !machine_.debugRead(addr, size, probe)) {
            debugAccessFailed_ = true;
            break;
        }
        std::memcpy(&v, p, size);
        machine_.busWrite(addr, v, size);
        p += size;
        addr += size;
        len -= size;
    }
    debugAccess_ = false;
    return !debugAccessFailed_;
}

namespace {
int sysRegId(SysReg r) {
    switch (r) {
    case SysReg::kXpsr: return UC_ARM_REG_XPSR;
    case SysReg::kMsp: return UC_ARM_REG_MSP;
    case SysReg::kPsp: return UC_ARM_REG_PSP;
    case SysReg::kPrimask: return UC_ARM_REG_PRIMASK;
    case SysReg::kBasepri: return UC_ARM_REG_BASEPRI;
    case SysReg::kFaultmask: return UC_ARM_REG_FAULTMASK;
    case SysReg::kControl: return UC_ARM_REG_CONTROL;
    case SysReg::kFpscr: return UC_ARM_REG_FPSCR;
    }
    return UC_ARM_REG_INVALID;
}
constexpr uint32_t kApsrBits = 0xF80F0000u; // N Z C V Q and GE
} // namespace

uint32_t Cpu::sysReg(SysReg r) const {
    uint32_t v = readReg(sysRegId(r));
    // IPSR is kept by the core's exception model; Thumb is always set on this profile.
    if (r == SysReg::kXpsr) v = (v & kApsrBits) | (1u << 24) | ipsr_;
    // Unicorn's CONTROL also shows the v8-M SFPA bit; ARMv7-M has nPRIV, SPSEL and FPCA only.
    if (r == SysReg::kControl) v &= 7u;
    return v;
}

void Cpu::setSysReg(SysReg r, uint32_t v) {
    if (r == SysReg::kXpsr) v = (readReg(UC_ARM_REG_XPSR) & ~kApsrBits) | (v & kApsrBits);
    writeReg(sysRegId(r), v);
}

uint64_t Cpu::dReg(int n) const {
    uint64_t v = 0;
    uc_reg_read(uc_, UC_ARM_REG_D0 + (n & 15), &v);
    return v;
}

void Cpu::setDReg(int n, uint64_t v) { uc_reg_write(uc_, UC_ARM_REG_D0 + (n & 15), &v); }

} // namespace core
