#include "cpu.h"

#include "core_registers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unicorn/unicorn.h>

namespace core {

namespace {

constexpr uint32_t kPeriphBase = 0x40000000u, kPeriphEnd = 0x40100000u;
// Bit-band aliases: word n of an alias is bit (n % 8) of byte (n / 8) of its region.
constexpr uint32_t kSramAlias = 0x22000000u, kPeriphAlias = 0x42000000u;
constexpr uint32_t kScsBase = 0xE000E000u;
constexpr uint32_t kBlock = 0x1000u;
constexpr uint32_t kXpsrAlign = 1u << 9;       // stacked xPSR: frame was realigned
constexpr uint32_t kXpsrT = 1u << 24;
constexpr uint32_t kControlFpca = 1u << 2;
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kControlNpriv = 1u << 0;
constexpr uint32_t kFpccrAspen = 1u << 31;
constexpr uint32_t kFpccrLspen = 1u << 30;
// The lazy FP context save: S0-S15 and FPSCR stacked at the first FPU instruction of a handler
// (29 - 12, the difference between an eager extended entry and a basic one).
constexpr uint32_t kLazyFpSave = 17;
constexpr int kExcepExit = 8;
constexpr uint32_t kNoAddress = 0xFFFFFFFFu; // QEMU's EXCP_EXCEPTION_EXIT: a branch to an EXC_RETURN value

const int kCoreRegs[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                           UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                           UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                           UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

void check(uc_err e, const char *what) {
    if (e != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(e));
}

void hookBlock(uc_engine *, uint64_t addr, uint32_t size, void *u);
void hookCode(uc_engine *, uint64_t addr, uint32_t, void *u) {
    static_cast<Cpu *>(u)->onBreakpoint(uint32_t(addr));
}
void hookIntr(uc_engine *, uint32_t intno, void *u) { static_cast<Cpu *>(u)->onInterrupt(intno); }
bool hookInvalid(uc_engine *, uc_mem_type type, uint64_t addr, int size, int64_t, void *u) {
    return static_cast<Cpu *>(u)->onInvalidMemory(int(type), uint32_t(addr), size);
}

struct MmioCtx {
    Cpu *cpu;
    uint32_t base;
};
uint64_t mmioRead(uc_engine *, uint64_t off, unsigned size, void *u) {
    auto *c = static_cast<MmioCtx *>(u);
    return c->cpu->onMmioRead(c->base + uint32_t(off), size);
}
void mmioWrite(uc_engine *, uint64_t off, unsigned size, uint64_t value, void *u) {
    auto *c = static_cast<MmioCtx *>(u);
    c->cpu->onMmioWrite(c->base + uint32_t(off), size, value);
}

// A bit-band alias: each word of [alias, alias + 32 * size of the region) stands for one bit of
// the region at `target`.
struct BitbandCtx {
    Cpu *cpu;
    uint32_t target;
};
uint64_t bitbandRead(uc_engine *, uint64_t off, unsigned size, void *u) {
    auto *c = static_cast<BitbandCtx *>(u);
    return c->cpu->onBitbandRead(c->target, uint32_t(off), size);
}
void bitbandWrite(uc_engine *, uint64_t off, unsigned size, uint64_t value, void *u) {
    auto *c = static_cast<BitbandCtx *>(u);
    c->cpu->onBitbandWrite(c->target, uint32_t(off), size, value);
}

} // namespace

const char *stopReasonName(StopReason r) {
    switch (r) {
    case StopReason::kExit: return "exit";
    case StopReason::kTimeLimit: return "time-limit";
    case StopReason::kCycleLimit: return "cycle-limit";
    case StopReason::kFault: return "fault";
    case StopReason::kHalted: return "halted";
    case StopReason::kDebug: return "debugger";
    case StopReason::kKilled: return "killed";
    default: return "none";
    }
}

Cpu::Cpu(Machine &machine, const ElfImage &image, CpuOptions options)
    : machine_(machine), image_(image), opt_(options), model_(options.cycles) {
    // Unicorn 2.0.1 builds a Cortex-M33 (v8-M with the security extension, a stack-limit check
    // on every SP write) whenever UC_MODE_MCLASS is given, whatever model is asked for. Without
    // that flag the model asked for is built, and the Cortex-M4 model is an M-profile core all
    // the same. See writeReg() for what the flag's absence asks of the register writes.
    check(uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB), &uc_), "open");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "cpu model");
    flash_.reset(new uint8_t[kFlashSize]());
    sram_.reset(new uint8_t[kSramSize]());
    check(uc_mem_map_ptr(uc_, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash_.get()), "map flash");
    check(uc_mem_map_ptr(uc_, kSramBase, kSramSize, UC_PROT_ALL, sram_.get()), "map sram");
    if (opt_.fastRamStores) ramStores_ = FastRamStores::attach(uc_, kSramBase, kSramSize, sram_.get());
    coreRegs_ = locateCoreRegisters(uc_);
    std::vector<uint32_t> mmio;
    for (uint32_t b = kPeriphBase; b < kPeriphEnd; b += kBlock)
        if (machine_.busDecodes(b)) mmio.push_back(b);
    mmio.push_back(kScsBase);
    for (uint32_t b : mmio) {
        auto *ctx = new MmioCtx{this, b};
        hooks_.push_back(ctx);
        check(uc_mmio_map(uc_, b, kBlock, mmioRead, ctx, mmioWrite, ctx), "map peripheral block");
    }
    // Bit-band aliases: SRAM's, and those of the peripheral blocks that decode (an alias of an
    // empty block faults as the block itself does).
    auto bitband = [&](uint32_t alias, uint32_t target, uint32_t size) {
        auto *ctx = new BitbandCtx{this, target};
        bitbandCtx_.push_back(ctx);
        check(uc_mmio_map(uc_, alias, size * 32, bitbandRead, ctx, bitbandWrite, ctx), "map bit-band alias");
    };
    bitband(kSramAlias, kSramBase, kSramSize);
    for (uint32_t b : mmio)
        if (b < kPeriphEnd) bitband(kPeriphAlias + (b - kPeriphBase) * 32, b, kBlock);
    flashIndex_.assign(kFlashSize / 2, -1);
    sramIndex_.assign(kSramSize / 2, -1);

    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, (void *)hookBlock, this, 1, 0), "block hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_INTR, (void *)hookIntr, this, 1, 0), "interrupt hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, (void *)hookInvalid, this, 1, 0), "memory hook");
    reset();
}

Cpu::~Cpu() {
    ramStores_.reset(); // before the engine goes
    if (uc_) uc_close(uc_);
    for (void *p : hooks_) delete static_cast<MmioCtx *>(p);
    for (void *p : bitbandCtx_) delete static_cast<BitbandCtx *>(p);
}

void Cpu::reset() {
    std::memset(flash_.get(), 0, kFlashSize);
    std::memset(sram_.get(), 0, kSramSize);
    for (const Segment &s : image_.segments()) {
        if (!writeMem(s.loadAddr, s.bytes.data(), uint32_t(s.bytes.size())))
            throw std::runtime_error(image_.path() + ": segment outside flash and SRAM");
    }
    blocks_.clear();
    probes_.clear(); // their alignment probes go with them (the slots are cleared below)
    for (size_t i = 0; i < kFastBlocks; ++i) fast_[i] = FastBlock();
    std::fill(flashIndex_.begin(), flashIndex_.end(), -1);
    std::fill(sramIndex_.begin(), sramIndex_.end(), -1);
    uint32_t sp = 0, pc = 0;
    readMem(0, &sp, 4);
    readMem(4, &pc, 4);
    writeReg(UC_ARM_REG_MSP, sp);
    writeReg(UC_ARM_REG_SP, sp);
    writeReg(UC_ARM_REG_PC, pc | 1u);
    lowestSp_ = sp;
    cycles_ = flushed_ = machine_.cycles();
    stop_ = StopReason::kNone;
    fault_.reset();
    active_.clear();
    ipsr_ = 0;
    open_.clear();
    retWatch_ = UINT32_MAX;
    excVector_ = UINT32_MAX;
    handlerCallFn_ = -1;
    takenPending_ = 0;
    // The first block looks at CPACR (0 on the part: the FPU is off until the firmware grants it).
    fpuOff_ = false;
    recheckMasks_ = slowPath_ = true;
    resetDebugState();
    regate();
}

// ---------------------------------------------------------------------------------------------
// Registers and memory

uint32_t Cpu::readReg(int r) const {
    uint32_t v = 0;
    uc_reg_read(uc_, r, &v);
    return v;
}
void Cpu::writeReg(int r, uint32_t v) {
    uc_reg_write(uc_, r, &v);
    if (r == UC_ARM_REG_XPSR || r == UC_ARM_REG_IPSR) {
        // The core translates code for thread or handler mode from flags it caches, and only a
        // CPSR write makes Unicorn recompute them: without it a handler entered here would be
        // translated as thread mode, and its BX to EXC_RETURN taken as a plain branch (a v7-M
        // core checks for EXC_RETURN in handler mode only). Writing back what was read changes
        // no state.
        uint32_t cpsr = 0;
        uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
        uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
    }
}
uint32_t Cpu::reg(int n) const {
    n &= 15;
    return (coreRegs_ && n < 15) ? coreRegs_[n] : readReg(kCoreRegs[n]);
}
// Unicorn takes bit 0 of a PC write as the Thumb state; an M-profile core is always in Thumb.
void Cpu::setReg(int n, uint32_t v) { writeReg(kCoreRegs[n & 15], (n & 15) == 15 ? (v | 1u) : v); }
uint32_t Cpu::xpsr() const { return readReg(UC_ARM_REG_XPSR); }
bool Cpu::primask() const { return readReg(UC_ARM_REG_PRIMASK) & 1u; }

uint8_t *Cpu::hostPtr(uint32_t addr, uint32_t len) const {
    if (addr >= kFlashBase && uint64_t(addr) + len <= kFlashBase + uint64_t(kFlashSize))
        return flash_.get() + (addr - kFlashBase);
    if (addr >= kSramBase && uint64_t(addr) + len <= kSramBase + uint64_t(kSramSize))
        return sram_.get() + (addr - kSramBase);
    return nullptr;
}

bool Cpu::readMem(uint32_t addr, void *out, uint32_t len) const {
    uint8_t *p = hostPtr(addr, len);
    if (!p) return false;
    std::memcpy(out, p, len);
    return true;
}

bool Cpu::writeMem(uint32_t addr, const void *in, uint32_t len) {
    uint8_t *p = hostPtr(addr, len);
    if (!p) return false;
    std::memcpy(p, in, len);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Time

// step(0) also runs the events due right now.
void Cpu::flushTime() {
    machine_.step(cycles_ - flushed_);
    flushed_ = cycles_;
}

void Cpu::updateStopCycle() {
    uint64_t s = machine_.wakeCycle();
    s = std::min(s, cycleLimit_);
    if (opt_.maxSeconds > 0) {
        double left = opt_.maxSeconds - machine_.seconds();
        uint64_t c = left <= 0 ? 0 : uint64_t(left * double(machine_.hz())) + 1;
        s = std::min(s, cycles_ + c);
    }
    // The poll deadline is set when the CPU resumes, not moved on by each peripheral access: a
    // loop that polls a register would otherwise never stop for the pollers.
    if (opt_.pollCycles) s = std::min(s, pollAt_);
    stopCycle_ = s;
    regate();
}

// The index entry of a block at `addr` (flash and SRAM have one per halfword), or nullptr.
int32_t *Cpu::costSlot(uint32_t addr) {
    if (addr < kFlashBase + kFlashSize) return &flashIndex_[(addr - kFlashBase) >> 1];
    if (addr >= kSramBase && addr < kSramBase + kSramSize) return &sramIndex_[(addr - kSramBase) >> 1];
    return nullptr;
}

const BlockCost &Cpu::blockAt(uint32_t addr, uint32_t size) {
    int32_t *slot = costSlot(addr);
    if (slot && *slot >= 0) {
        const BlockCost &b = blocks_[size_t(*slot)];
        // Code in SRAM may have been rewritten since it was costed.
        if (b.size == size && (addr < kSramBase || std::memcmp(b.code.data(), hostPtr(addr, size), size) == 0))
            return b;
    }
    const uint8_t *code = hostPtr(addr, size);
    static const uint8_t none[2] = {0, 0};
    BlockCost b = code ? model_.cost(addr, code, size) : model_.cost(addr, none, 0);
    if (code) {
        // One probe per base register and misalignment checked for (a row of VLDRs through one
        // register at offsets of a multiple of 4 faults alike), at most 255 a block.
        const size_t first = probes_.size();
        for (const AlignedAccess &x : checkedAccesses(addr, code, size)) {
            const AlignProbe q{int8_t(x.baseReg), uint8_t(x.mask), x.offset & x.mask};
            bool seen = false;
            for (size_t k = first; k < probes_.size(); ++k)
                seen = seen || (probes_[k].reg == q.reg && probes_[k].mask == q.mask && probes_[k].offset == q.offset);
            if (!seen && probes_.size() - first < 255 && probes_.size() < (1u << 24)) probes_.push_back(q);
        }
        if (probes_.size() > first) {
            b.flags |= BlockCost::kAlignCheck;
            b.probes = uint32_t(first) | uint32_t(probes_.size() - first) << 24;
        }
    }
    for (const ProfileTarget &t : profiles_)
        if (t.entry == addr) b.flags |= BlockCost::kProfileEntry;
    if (slot && *slot >= 0 && blocks_[size_t(*slot)].size == size) {
        blocks_[size_t(*slot)] = std::move(b);
        return blocks_[size_t(*slot)];
    }
    blocks_.push_back(std::move(b));
    if (slot) *slot = int32_t(blocks_.size() - 1);
    return blocks_.back();
}

namespace {
void hookBlock(uc_engine *, uint64_t addr, uint32_t size, void *u) {
    static_cast<Cpu *>(u)->onBlock(uint32_t(addr), size);
}
} // namespace

// Unicorn calls this before every basic block, tens of millions of times per emulated second, so
// its common path (a block of flash seen before, no stop due, no profiled return) is kept to a
// few loads, compares and adds: it settles the previous block's conditional branch, charges the
// block from the direct-mapped cache and returns. One compare against gate_ stands for a due
// stop, a requested stop and any slow-path work (regate()); a block is found by one 64-bit key
// (address and size). Everything else is out of line, so that the common path needs no stack
// frame: blockSlow() for stops, misses and code in SRAM, blockFlags() for the rarer flags.
inline void Cpu::onBlock(uint32_t addr, uint32_t size) {
    // The previous block's conditional branch was taken unless this is its fall-through
    // (takenPending_ is 0 unless that block ended in one).
    const uint64_t cycles = cycles_ + (addr != prevFallThrough_ ? takenPending_ : 0);
    // &fast_[(addr >> 1) & (kFastBlocks - 1)], as a byte offset in two operations.
    static_assert(sizeof(FastBlock) == 16, "(addr >> 1) * 16 == addr << 3");
    const FastBlock *f = reinterpret_cast<const FastBlock *>(reinterpret_cast<const char *>(fast_) +
                                                             ((addr << 3) & ((kFastBlocks - 1) << 4)));
    const uint64_t key = blockKey(addr, size);
    // Only flash blocks enter the cache, so a hit is a flash block; the block a profiled call
    // returns to is kept out of it while that return is awaited (watchReturn()).
    if (__builtin_expect((cycles >= gate_) | (f->key != key), 0)) {
        cycles_ = cycles;
        return blockMiss(addr, size); // a tail call: the common path saves no registers
    }
    cycles_ = cycles;
    current_ = key;
    charge(*f, addr, size);
}

// `pending` is the taken-branch extra of a block that ends in a conditional branch and 0 for any
// other, so the fall-through is recorded for every block without a test.
inline void Cpu::charge(const FastBlock &f, uint32_t addr, uint32_t size) {
    cycles_ += f.cycles;
    instructions_ += f.instructions;
    prevFallThrough_ = addr + size;
    takenPending_ = f.pending;
    if (__builtin_expect(f.flags & ~(BlockCost::kEndsConditional | BlockCost::kUsesFp), 0)) blockFlagsTail(f, addr);
}

// The compact alignment probes of a block (BlockCost::probes), with `value(r)` for register r
// as it is: free of calls when it reads the registers in place, so that the tail path below
// needs no saved registers.
template <class RegValue> bool Cpu::probesPass(uint32_t probes, RegValue value) const {
    const AlignProbe *p = probes_.data() + (probes & 0xFFFFFFu), *end = p + (probes >> 24);
    uint32_t bad = 0;
    for (; p < end; ++p) bad |= ((p->reg < 0 ? 0u : value(p->reg)) + p->offset) & p->mask;
    return bad == 0;
}


// Out of the block hook's way (a tail call): a cached block whose only flag is its alignment
// checks, all passing, is done in a few instructions; anything else goes to blockFlags().
void Cpu::blockFlagsTail(const FastBlock &f, uint32_t addr) {
    const uint8_t flags = f.flags & ~(BlockCost::kEndsConditional | BlockCost::kUsesFp);
    if (flags == BlockCost::kAlignCheck && coreRegs_ && inFastCache(f) &&
        probesPass(fastProbes_[size_t(&f - fast_)], [this](int r) { return coreRegs_[r]; }))
        return;
    blockFlags(f, addr);
}

void Cpu::blockMiss(uint32_t addr, uint32_t size) {
    takenPending_ = 0;
    blockSlow(addr, size);
    regate();
}

void Cpu::blockSlow(uint32_t addr, uint32_t size) {
    if (slowPath_) {
        // A handler entered with the FP save pending runs every block through here until its
        // first FPU instruction.
        slowPath_ = lazyFpPending_ || fpuOff_;
        if (readSpNext_) {
            readSpNext_ = false;
            lowestSp_ = std::min(lowestSp_, reg(13));
        }
        if (recheckMasks_) {
            recheckMasks_ = false;
            if (!primask() && active_.empty() && machine_.pendingException() >= 0) wantStop_ = true;
            // CPACR (a peripheral write) or CONTROL.nPRIV (MSR) may have changed.
            fpuOff_ = !fpuAccess();
            slowPath_ = slowPath_ || fpuOff_;
        }
        if (addr == continueAt_) {
            // Resumed after a debugger stop inside this block: its cost was charged on entry.
            continueAt_ = UINT32_MAX;
            takenPending_ = savedTakenPending_;
            current_ = blockKey(addr, size);
            return;
        }
    }
    if (wantStop_ || cycles_ >= stopCycle_) {
        // The block runs when the CPU resumes; it is charged then. Unicorn's PC after a stop
        // requested here can be stale (a chained block does not store it), so the run loop
        // resumes from the address recorded here.
        wantStop_ = false;
        stoppedAt_ = addr;
        uc_emu_stop(uc_);
        return;
    }
    if (addr == retWatch_) profileReturn(addr);
    const uint64_t key = blockKey(addr, size);
    current_ = key;
    FastBlock *f = &fast_[(addr >> 1) & (kFastBlocks - 1)];
    FastBlock ram;
    if (f->key != key || addr >= kFlashSize || addr == retWatch_) {
        // Code in SRAM is looked up every time (blockAt checks it against its bytes) and kept
        // out of the cache.
        if (addr >= kSramBase) sramCodeSeen_ = true;
        const BlockCost &b = blockAt(addr, size);
        if (b.cycles > 0xFFFF || b.instructions > 0xFFFF || b.takenExtra > 0xFF || b.minSpDelta < -0x8000 ||
            size > 0xFFFF) {
            cycles_ += b.cycles; // too big for the compact entry (never seen in practice)
            instructions_ += b.instructions;
            f->key = kNoBlock;
            return;
        }
        if (addr >= kFlashSize || addr == retWatch_) f = &ram;
        f->key = key;
        f->cycles = uint16_t(b.cycles);
        f->pending = (b.flags & BlockCost::kEndsConditional) ? uint8_t(b.takenExtra) : 0;
        f->instructions = uint16_t(b.instructions);
        f->minSpDelta = int16_t(b.minSpDelta);
        f->flags = b.flags;
        if (f != &ram) fastProbes_[size_t(f - fast_)] = b.probes;
    }
    if (fpuOff_ && (f->flags & BlockCost::kUsesFp)) {
        noCoprocessor(addr, size);
        return;
    }
    if (lazyFpPending_ && (f->flags & BlockCost::kUsesFp)) {
        cycles_ += kLazyFpSave;
        lazyFpPending_ = false;
    }
    charge(*f, addr, size);
}

// Ends with regate(): the flags may have asked for the slow path.
void Cpu::blockFlags(const FastBlock &f, uint32_t addr) {
    blockFlagsOf(f, addr);
    regate();
}


// A block's accesses that fault on the part when misaligned and that a check at its entry can
// see: those whose address depends on a register at the entry, and those misaligned whatever
// the registers (SP-based: SP is word-aligned).
std::vector<AlignedAccess> Cpu::checkedAccesses(uint32_t addr, const uint8_t *code, uint32_t size) const {
    auto flashWord = [](void *cpu, uint32_t a, uint32_t &w) {
        return a < kFlashSize - 3 && static_cast<const Cpu *>(cpu)->readMem(a, &w, 4);
    };
    std::vector<AlignedAccess> out;
    for (AlignedAccess &x : model_.alignedAccesses(addr, code, size, flashWord, const_cast<Cpu *>(this))) {
        const bool alignedBase = x.baseReg < 0 || x.baseReg == 13;
        if (!alignedBase || (x.offset & x.mask)) out.push_back(std::move(x));
    }
    return out;
}

// A block whose probes failed (or one of SRAM, not in the fast cache): its accesses from the
// registers at its entry; a misaligned one is the part's UNALIGNED UsageFault, raised before the
// block runs (the instructions in front of it in the block have not run).
void Cpu::checkAlignment(uint32_t addr, uint32_t size) {
    const uint8_t *code = hostPtr(addr, size);
    if (!code) return;
    for (const AlignedAccess &x : checkedAccesses(addr, code, size)) {
        const uint32_t a = (x.baseReg >= 0 ? reg(x.baseReg) : 0u) + x.offset;
        if (a & x.mask) {
            Fault f{"unaligned-access", x.pc, a, true, x.text + ": the part requires " +
                                                           (x.mask == 3 ? "word" : "halfword") + " alignment", {}};
            raiseFault(std::move(f));
            return;
        }
    }
}

void Cpu::blockFlagsOf(const FastBlock &f, uint32_t addr) {
    if (f.flags & BlockCost::kAlignCheck) {
        // The block's compact probes (beside its cache slot, or with its cost for a block of
        // SRAM); the full check, which also names the instruction, when one fails.
        const uint32_t size = uint32_t(f.key >> 32);
        const int32_t *slot = inFastCache(f) ? nullptr : costSlot(addr);
        const uint32_t probes = inFastCache(f)                ? fastProbes_[size_t(&f - fast_)]
                                : (slot && *slot >= 0) ? blocks_[size_t(*slot)].probes
                                                       : 0;
        if (!probesPass(probes, [this](int r) { return reg(r); })) checkAlignment(addr, size);
    }
    if (f.flags & BlockCost::kSpDown) {
        uint32_t sp = reg(13);
        lowestSp_ = std::min(lowestSp_, uint32_t(int64_t(sp) + f.minSpDelta));
    }
    if (f.flags & BlockCost::kSpUnknown) readSpNext_ = slowPath_ = true;
    if (f.flags & BlockCost::kMasksChange) recheckMasks_ = slowPath_ = true;
    if (f.flags & BlockCost::kProfileEntry) profileEntry(addr, cycles_ - f.cycles);
    if ((f.flags & BlockCost::kSelfLoop) && cycles_ < stopCycle_) {
        // "b .": nothing changes until the next event, so the iterations up to it are charged
        // at once and the CPU stops at the following block boundary. With no event and no
        // limit to come, nothing can ever change: the run ends instead of hanging.
        if (stopCycle_ == UINT64_MAX) {
            raiseFault({"stuck", addr, 0, false, "idle loop with no event or limit to end it", {}});
            return;
        }
        uint64_t n = (stopCycle_ - cycles_ + f.cycles - 1) / f.cycles;
        cycles_ += n * f.cycles;
        instructions_ += n;
    }
}

// CPACR.CP10: 0b11 full access, 0b01 privileged code only (handler mode, or thread mode with
// CONTROL.nPRIV clear), anything else none (CP11 must be set alike; the core goes by CP10).
bool Cpu::fpuAccess() const {
    const uint32_t cp10 = (machine_.cpacr() >> 20) & 3u;
    if (cp10 == 3u) return true;
    if (cp10 != 1u) return false;
    return ipsr_ != 0 || !(readReg(UC_ARM_REG_CONTROL) & kControlNpriv);
}

// An FPU instruction with the FPU not granted: a NOCP UsageFault on the part. Raised at the
// block's entry, before its instructions run, with the first FPU instruction as the faulting PC
// (the instructions in front of it in the block have not run).
void Cpu::noCoprocessor(uint32_t addr, uint32_t size) {
    const uint8_t *code = hostPtr(addr, size);
    const uint32_t pc = code ? model_.firstFpInstruction(addr, code, size) : addr;
    char cpacr[16];
    std::snprintf(cpacr, sizeof cpacr, "0x%08x", machine_.cpacr());
    raiseFault({"no-coprocessor", pc, 0, false, std::string("FPU instruction with CPACR ") + cpacr, {}});
}

// ---------------------------------------------------------------------------------------------
// Function profile

int Cpu::addProfile(uint32_t entry) {
    entry &= ~1u;
    for (size_t i = 0; i < profiles_.size(); ++i)
        if (profiles_[i].entry == entry) return int(i);
    profiles_.push_back({entry, {}});
    // Blocks already costed do not carry the entry flag: cost them again.
    blocks_.clear();
    probes_.clear(); // their alignment probes go with them (the slots are cleared below)
    for (size_t i = 0; i < kFastBlocks; ++i) fast_[i] = FastBlock();
    std::fill(flashIndex_.begin(), flashIndex_.end(), -1);
    std::fill(sramIndex_.begin(), sramIndex_.end(), -1);
    return int(profiles_.size() - 1);
}

// `start`: the cycle count before the entry block's own cost.
void Cpu::profileEntry(uint32_t addr, uint64_t start) {
    int fn = -1;
    for (size_t i = 0; i < profiles_.size(); ++i)
        if (profiles_[i].entry == addr) fn = int(i);
    if (fn < 0) return;
    if (ipsr_ != 0 && addr == excVector_) {
        // The handler itself: timed from the exception's entry to its return.
        if (handlerCallFn_ < 0) {
            handlerCallFn_ = fn;
            handlerCallStart_ = excStart_;
        }
        return;
    }
    uint32_t sp = reg(13), lr = reg(14);
    if (!open_.empty()) {
        const OpenCall &top = open_.back();
        // A loop whose head is the function's first instruction (SysCtlDelay) is not a new call.
        if (top.fn == fn && top.sp == sp && top.lr == lr) return;
    }
    // Calls whose frame lies below this SP have ended without being seen to return (a longjmp,
    // a return to elsewhere): drop them.
    bool inHandler = ipsr_ != 0;
    while (!open_.empty() && open_.back().inHandler == inHandler && open_.back().sp < sp) open_.pop_back();
    open_.push_back({fn, lr & ~1u, sp, lr, inHandler, start, handlerCycles_});
    watchReturn(lr & ~1u);
}

// The block at `ret` goes through blockSlow() (which calls profileReturn()) until the watch moves
// on: it is taken out of the fast cache now and not entered into it while watched, so that the
// common path needs no compare of its own for it.
void Cpu::watchReturn(uint32_t ret) {
    retWatch_ = ret;
    FastBlock &slot = fast_[(ret >> 1) & (kFastBlocks - 1)];
    if (uint32_t(slot.key) == ret) slot.key = kNoBlock;
}

void Cpu::profileReturn(uint32_t addr) {
    uint32_t sp = reg(13);
    // A tail call leaves two open calls with one return address: both end here.
    while (!open_.empty() && open_.back().ret == addr && sp >= open_.back().sp) {
        const OpenCall &c = open_.back();
        uint64_t total = cycles_ - c.start, handlers = handlerCycles_ - c.handlerAtStart;
        profiles_[size_t(c.fn)].calls.push_back({c.start, uint32_t(std::min<uint64_t>(total - handlers, UINT32_MAX))});
        open_.pop_back();
    }
    watchReturn(open_.empty() ? UINT32_MAX : open_.back().ret);
}

// ---------------------------------------------------------------------------------------------
// Peripheral space

uint64_t Cpu::onMmioRead(uint32_t addr, unsigned size) {
    flushTime();
    uint32_t v = machine_.busRead(addr, size);
    updateStopCycle();
    return v;
}

// An access of `size` bytes to a bit-band alias is an access of the same size to the region
// (the bus matrix's read, or its read-modify-write), at the aligned address that holds the bit.
namespace {
struct BitInRegion {
    uint32_t offset; // of the access in the region, aligned to its size
    uint32_t bit;    // within the value of that access
};
BitInRegion bitInRegion(uint32_t aliasOffset, unsigned size) {
    const uint32_t byte = aliasOffset >> 5, bit = (aliasOffset >> 2) & 7u;
    const uint32_t aligned = byte & ~(uint32_t(size) - 1u);
    return {aligned, (byte - aligned) * 8u + bit};
}
} // namespace

uint64_t Cpu::onBitbandRead(uint32_t target, uint32_t aliasOffset, unsigned size) {
    const BitInRegion b = bitInRegion(aliasOffset, size);
    uint32_t v = 0;
    if (target == kSramBase) std::memcpy(&v, sram_.get() + b.offset, size);
    else v = uint32_t(onMmioRead(target + b.offset, size));
    return (v >> b.bit) & 1u;
}

void Cpu::onBitbandWrite(uint32_t target, uint32_t aliasOffset, unsigned size, uint64_t value) {
    const BitInRegion b = bitInRegion(aliasOffset, size);
    const auto withBit = [&](uint32_t v) { return (value & 1u) ? (v | 1u << b.bit) : (v & ~(1u << b.bit)); };
    if (target == kSramBase) {
        uint32_t v = 0;
        std::memcpy(&v, sram_.get() + b.offset, size);
        v = withBit(v);
        std::memcpy(sram_.get() + b.offset, &v, size);
        // The store bypasses Unicorn's own: code translated from these bytes must go (it runs
        // anew from the next block on, as a real core's after an ISB).
        if (sramCodeSeen_) uc_ctl_remove_cache(uc_, kSramBase + b.offset, kSramBase + b.offset + size);
        return;
    }
    onMmioWrite(target + b.offset, size, withBit(uint32_t(onMmioRead(target + b.offset, size))));
}

void Cpu::onMmioWrite(uint32_t addr, unsigned size, uint64_t value) {
    flushTime();
    machine_.busWrite(addr, uint32_t(value), size);
    updateStopCycle();
    // A write may enable or pend an interrupt: look again at the next block boundary.
    recheckMasks_ = slowPath_ = true;
    regate();
}

void Cpu::busFault(uint32_t addr, bool isWrite, const std::string &what) {
    if (debugAccess_) { // a debugger's access is refused, the run goes on
        debugAccessFailed_ = true;
        return;
    }
    if (fault_) return;
    Fault f;
    f.kind = "bus-fault";
    f.address = addr;
    f.hasAddress = true;
    f.pc = locateFaultingPc(addr);
    f.detail = std::string(isWrite ? "write: " : "read: ") + what;
    raiseFault(std::move(f));
}

bool Cpu::onInvalidMemory(int type, uint32_t addr, int size) {
    Fault f;
    f.address = addr;
    f.hasAddress = true;
    switch (type) {
    case UC_MEM_READ_UNMAPPED: f.kind = "unmapped-read"; break;
    case UC_MEM_WRITE_UNMAPPED: f.kind = "unmapped-write"; break;
    case UC_MEM_FETCH_UNMAPPED: case UC_MEM_FETCH_PROT: f.kind = "unmapped-fetch"; break;
    case UC_MEM_WRITE_PROT: f.kind = "write-to-flash"; break;
    default: f.kind = "memory-fault"; break;
    }
    f.pc = (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) ? addr : locateFaultingPc(addr);
    f.detail = std::to_string(size) + "-byte access";
    raiseFault(std::move(f));
    return false;
}

// Unicorn reports a data fault with the PC of the block's first instruction. The faulting
// instruction is the block's memory instruction whose address, computed from the registers as
// they are at the fault, covers the faulting address (the registers it uses are not yet written
// back). If none matches, the block's last memory instruction is named.
uint32_t Cpu::locateFaultingPc(uint32_t addr) const {
    if (!currentBlockSize()) return reg(15);
    const uint8_t *code = hostPtr(currentBlock(), currentBlockSize());
    if (!code) return currentBlock();
    auto acc = model_.memoryAccesses(currentBlock(), code, currentBlockSize());
    uint32_t fallback = currentBlock();
    for (const auto &m : acc) {
        fallback = m.pc;
        if (m.baseReg < 0) continue;
        uint32_t base = m.baseReg == 15 ? ((m.pc + 4) & ~3u) : reg(m.baseReg);
        uint32_t a = base;
        if (m.indexReg >= 0) {
            uint32_t idx = reg(m.indexReg) << m.shift;
            a = m.subtractIndex ? a - idx : a + idx;
        }
        a += uint32_t(m.disp);
        if (m.decrementBefore) a -= m.span;
        if (addr >= a && addr < a + std::max<uint32_t>(m.span, 1)) return m.pc;
    }
    return fallback;
}

// ---------------------------------------------------------------------------------------------
// Exceptions

// B1.5.6 Exception entry behavior: PushStack() then ExceptionTaken().
void Cpu::ExceptionEntry(int exception) {
    uint32_t returnAddress = reg(15);
    excStart_ = cycles_;
    bool extended = PushStack(exception, returnAddress);
    if (fault_) return;
    ExceptionTaken(exception);
    if (excObserver_ && !fault_) excObserver_(exception, true, excStart_);
    // With lazy stacking (FPCCR.LSPEN) the FP words of an extended frame are only reserved: the
    // entry costs what a basic one does, and the words are saved (kLazyFpSave cycles) at the
    // handler's first FPU instruction, if it has one (blockSlow watches for it).
    lazyFpPending_ = extended && (machine_.fpccr() & kFpccrLspen);
    if (lazyFpPending_) slowPath_ = true;
    regate();
    cycles_ += (extended && !lazyFpPending_) ? 29 : 12;
    exceptionsTaken_++;
}

// B1.5.6 PushStack(). The FP part of the frame is written eagerly when the FP context is active;
// the lazy-stacking variant differs only in when the words reach the stack.
// Simplification: thread mode runs on the main stack (CONTROL.SPSEL = 0), as both images do.
bool Cpu::PushStack(int exception, uint32_t returnAddress) {
    uint32_t control = readReg(UC_ARM_REG_CONTROL);
    if (control & kControlSpsel) {
        raiseFault({"unsupported", returnAddress, 0, false, "exception entry on the process stack", {}});
        return false;
    }
    // ASPEN off: the hardware never marks an FP context active, so none is stacked.
    bool fpca = (control & kControlFpca) && (machine_.fpccr() & kFpccrAspen);
    uint32_t framesize = fpca ? 0x68 : 0x20;
    uint32_t sp = reg(13);
    uint32_t frameptralign = (sp >> 2) & 1u; // CCR.STKALIGN = 1 on the Cortex-M4
    uint32_t frameptr = (sp - framesize) & ~4u;
    uint32_t xpsrv = xpsr();
    uint32_t frame[26] = {};
    for (int i = 0; i < 4; ++i) frame[i] = reg(i);
    frame[4] = reg(12);
    frame[5] = reg(14);
    frame[6] = returnAddress;
    frame[7] = (xpsrv & ~kXpsrAlign) | (frameptralign << 9) | kXpsrT;
    if (fpca) {
        for (int i = 0; i < 16; ++i) frame[8 + i] = readReg(UC_ARM_REG_S0 + i);
        frame[24] = readReg(UC_ARM_REG_FPSCR);
    }
    if (!writeMem(frameptr, frame, framesize)) {
        raiseFault({"stacking-fault", returnAddress, frameptr, true,
                    "exception frame outside SRAM while entering exception " + std::to_string(exception), {}});
        return false;
    }
    writeReg(UC_ARM_REG_SP, frameptr);
    excFrame_ = frameptr;
    lowestSp_ = std::min(lowestSp_, frameptr);
    // EXC_RETURN: Ones(27):NOT(FPCA):'1':SPSEL:'01' from thread mode (no nesting here).
    setReg(14, fpca ? 0xFFFFFFE9u : 0xFFFFFFF9u);
    return fpca;
}

// B1.5.6 ExceptionTaken(): vector fetch from VTOR, IPSR, CONTROL.FPCA cleared.
void Cpu::ExceptionTaken(int exception) {
    uint32_t vtor = machine_.vtor();
    uint32_t vector = 0;
    if (!readMem(vtor + 4u * uint32_t(exception), &vector, 4)) {
        raiseFault({"vector-fetch", reg(15), vtor + 4u * uint32_t(exception), true,
                    "vector table outside memory for exception " + std::to_string(exception), {}});
        return;
    }
    if (!(vector & 1u)) {
        raiseFault({"invalid-state", vector, vtor + 4u * uint32_t(exception), true,
                    "vector for exception " + std::to_string(exception) + " has no Thumb bit", {}});
        return;
    }
    machine_.acknowledge(exception);
    excVector_ = vector & ~1u;
    active_.push_back(exception);
    ipsr_ = uint32_t(exception);
    writeReg(UC_ARM_REG_CONTROL, readReg(UC_ARM_REG_CONTROL) & ~kControlFpca);
    writeReg(UC_ARM_REG_XPSR, kXpsrT | ipsr_); // APSR unknown, IT state cleared
    writeReg(UC_ARM_REG_PC, vector); // bit 0 set: Unicorn takes it as the Thumb state
}

// B1.5.8 Exception return behavior: ExceptionReturn() with its checks, then PopStack().
void Cpu::ExceptionReturn(uint32_t excReturn) {
    uint32_t returning = ipsr_;
    bool valid = (excReturn & 0xFFFFFFE0u) == 0xFFFFFFE0u && (excReturn & 0xFu) == 0x9u && !active_.empty();
    if (!valid) {
        const char *why = (excReturn & 0xFu) == 0x1u   ? "return to handler mode with no nested exception"
                          : (excReturn & 0xFu) == 0xDu ? "return to the process stack"
                                                       : "invalid EXC_RETURN";
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s (0x%08x from exception %u)", why, excReturn, returning);
        raiseFault({"bad-exception-return", excReturn, 0, false, buf, {}});
        return;
    }
    bool extended = !(excReturn & 0x10u);
    if (!PopStack(excReturn)) return;
    machine_.complete(int(returning));
    active_.pop_back();
    // An extended frame whose FP words were never saved (the handler used no FPU instruction) is
    // returned from as a basic one: there is nothing to restore.
    cycles_ += (extended && !lazyFpPending_) ? 27 : 10;
    lazyFpPending_ = false;
    handlerCycles_ += cycles_ - excStart_;
    if (excObserver_) excObserver_(int(returning), false, cycles_);
    if (handlerCallFn_ >= 0) {
        uint64_t c = cycles_ - handlerCallStart_;
        profiles_[size_t(handlerCallFn_)].calls.push_back({handlerCallStart_, uint32_t(std::min<uint64_t>(c, UINT32_MAX))});
        handlerCallFn_ = -1;
    }
    excVector_ = UINT32_MAX;
    if (!open_.empty() && open_.back().inHandler) {
        // Calls made by the handler have all ended by now.
        while (!open_.empty() && open_.back().inHandler) open_.pop_back();
        watchReturn(open_.empty() ? UINT32_MAX : open_.back().ret);
    }
}

// B1.5.8 PopStack().
bool Cpu::PopStack(uint32_t excReturn) {
    bool extended = !(excReturn & 0x10u);
    uint32_t framesize = extended ? 0x68 : 0x20;
    uint32_t frameptr = reg(13);
    uint32_t frame[26];
    if (!readMem(frameptr, frame, framesize)) {
        raiseFault({"unstacking-fault", reg(15), frameptr, true, "exception frame outside SRAM", {}});
        return false;
    }
    for (int i = 0; i < 4; ++i) setReg(i, frame[i]);
    setReg(12, frame[4]);
    setReg(14, frame[5]);
    uint32_t pc = frame[6];
    uint32_t psr = frame[7];
    if (extended) {
        for (int i = 0; i < 16; ++i) writeReg(UC_ARM_REG_S0 + i, frame[8 + i]);
        writeReg(UC_ARM_REG_FPSCR, frame[24]);
    }
    uint32_t control = readReg(UC_ARM_REG_CONTROL);
    writeReg(UC_ARM_REG_CONTROL, extended ? (control | kControlFpca) : (control & ~kControlFpca));
    uint32_t spmask = (psr & kXpsrAlign) ? 4u : 0u;
    writeReg(UC_ARM_REG_SP, (frameptr + framesize) | spmask);
    ipsr_ = psr & 0x1FFu;
    writeReg(UC_ARM_REG_XPSR, (psr & ~kXpsrAlign) | kXpsrT);
    writeReg(UC_ARM_REG_PC, pc | 1u);
    if (ipsr_ != 0) {
        raiseFault({"bad-exception-return", pc, 0, false, "return to thread mode with a non-zero IPSR in the frame", {}});
        return false;
    }
    return true;
}

void Cpu::onInterrupt(uint32_t intno) {
    if (intno == kExcepExit) {
        // Unicorn resumes at the restored PC; the next block boundary looks for a tail-chained
        // interrupt.
        ExceptionReturn(reg(15) | 1u);
        recheckMasks_ = slowPath_ = true;
        regate();
        return;
    }
    uint32_t pc = reg(15);
    switch (intno) {
    case 2: // SVC: the return address is the next instruction
        svcPending_ = 1;
        wantStop_ = true;
        regate();
        return;
    case 1: raiseFault({"undefined-instruction", pc, 0, false, "", {}}); break;
    case 7: raiseFault({"breakpoint", pc, 0, false, "BKPT instruction", {}}); break;
    case 17: raiseFault({"no-coprocessor", pc, 0, false, "FP instruction with the FPU off", {}}); break;
    case 18: raiseFault({"invalid-state", pc, 0, false, "", {}}); break;
    case 22: raiseFault({"unaligned-access", pc, 0, false, "", {}}); break;
    default: raiseFault({"cpu-exception", pc, 0, false, "CPU exception " + std::to_string(intno), {}}); break;
    }
}

void Cpu::checkInterrupts() {
    if (svcPending_) {
        svcPending_ = 0;
        if (!active_.empty() || primask()) {
            raiseFault({"hard-fault", reg(15), 0, false, "SVC with interrupts masked or inside a handler", {}});
            return;
        }
        ExceptionEntry(11);
        return;
    }
    if (!active_.empty() || primask()) return; // all handlers run at one priority: no nesting
    int e = machine_.pendingException();
    if (e >= 0) ExceptionEntry(e);
}

// ---------------------------------------------------------------------------------------------
// Stops, faults, breakpoints

void Cpu::requestStop(StopReason why) {
    if (stop_ == StopReason::kNone) stop_ = why;
    wantStop_ = true;
    regate();
}

void Cpu::raiseFault(Fault f) {
    if (fault_) return;
    if (f.backtrace.empty()) {
        uint32_t pc = f.pc ? f.pc : reg(15);
        f.backtrace = backtrace(pc, reg(14), reg(13));
    }
    if (!active_.empty() && f.kind != "hard-fault" && f.kind != "unhandled-exception" && f.kind != "nmi") {
        // A fault inside a handler cannot be taken at the same priority: it escalates.
        f.detail = "escalated from " + f.kind + " in exception " + std::to_string(active_.back()) +
                   (f.detail.empty() ? "" : ": " + f.detail);
        f.kind = "hard-fault";
    }
    fault_ = std::move(f);
    stop_ = StopReason::kFault;
    if (running_) uc_emu_stop(uc_);
}

void Cpu::addBreakpoint(uint32_t addr, std::function<void(Cpu &)> fn) {
    addr &= ~1u;
    for (Breakpoint &b : breakpoints_)
        if (b.addr == addr) {
            b.fns.push_back(std::move(fn));
            return;
        }
    breakpoints_.push_back({addr, {std::move(fn)}});
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_CODE, (void *)hookCode, this, addr, addr), "breakpoint");
}

void Cpu::onBreakpoint(uint32_t addr) {
    for (Breakpoint &b : breakpoints_)
        if (b.addr == addr) {
            // A breakpoint sees the time of its instruction's block.
            flushTime();
            for (auto &fn : b.fns) fn(*this);
            updateStopCycle();
        }
}

void Cpu::addPoller(std::function<void(Cpu &)> fn) { pollers_.push_back(std::move(fn)); }

std::vector<std::string> Cpu::backtrace(uint32_t pc, uint32_t lr, uint32_t sp) const {
    std::vector<std::string> out;
    auto frameText = [&](uint32_t a) {
        char buf[24];
        std::snprintf(buf, sizeof buf, " (0x%08x)", a & ~1u);
        return image_.symbolise(a & ~1u) + buf;
    };
    out.push_back(frameText(pc));
    uint32_t last = pc & ~1u;
    auto isReturnAddress = [&](uint32_t w) {
        if (!(w & 1u)) return false;
        uint32_t a = w & ~1u;
        if (!image_.inCode(a - 2)) return false;
        uint16_t h1 = 0, h2 = 0, h = 0;
        readMem(a - 4, &h1, 2);
        readMem(a - 2, &h2, 2);
        h = h2;
        bool bl = (h1 & 0xF800u) == 0xF000u && (h2 & 0xD000u) == 0xD000u;
        bool blx = (h & 0xFF87u) == 0x4780u;
        return bl || blx;
    };
    if ((lr & 0xFFFFFFE0u) != 0xFFFFFFE0u && image_.inCode(lr & ~1u) && (lr & ~1u) != last) {
        out.push_back(frameText(lr));
        last = lr & ~1u;
    }
    // Heuristic walk: every word on the stack that is a return address (odd, in code, right after
    // a BL or BLX) is a caller's frame. Inside a handler the walk reaches the exception frame,
    // whose stacked PC and LR are where the interrupted code was.
    uint32_t top = kSramBase + kSramSize;
    if (auto s = image_.find("__stack_top")) top = s->value;
    bool inHandler = !active_.empty() && excFrame_ >= (sp & ~3u);
    for (uint32_t a = sp & ~3u; a + 4 <= top && out.size() < 16; a += 4) {
        if (inHandler && a == excFrame_) {
            uint32_t frame[8];
            if (!readMem(a, frame, sizeof frame)) break;
            out.push_back("<exception " + std::to_string(active_.back()) + " entered from> " + frameText(frame[6] | 1u));
            last = frame[6] & ~1u;
            if (image_.inCode(frame[5] & ~1u) && (frame[5] & ~1u) != last) {
                out.push_back(frameText(frame[5]));
                last = frame[5] & ~1u;
            }
            inHandler = false;
            a += 0x20 - 4;
            continue;
        }
        uint32_t w = 0;
        if (!readMem(a, &w, 4)) break;
        if (isReturnAddress(w) && (w & ~1u) != last) {
            out.push_back(frameText(w));
            last = w & ~1u;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Run loop

StopReason Cpu::run() { return runLoop(false); }

// `single`: run one instruction, or take one pending exception and stop at its handler's first
// instruction (a debugger's step); a block boundary reached before it (an event due) does not
// count.
StopReason Cpu::runLoop(bool single) {
    if (opt_.maxCycles) cycleLimit_ = opt_.maxCycles;
    while (stop_ == StopReason::kNone) {
        flushTime();
        for (auto &p : pollers_) p(*this);
        if (stop_ != StopReason::kNone) break;
        if (opt_.maxCycles && cycles_ >= opt_.maxCycles) {
            stop_ = StopReason::kCycleLimit;
            break;
        }
        if (opt_.maxSeconds > 0 && machine_.seconds() >= opt_.maxSeconds) {
            stop_ = StopReason::kTimeLimit;
            break;
        }
        uint64_t taken = exceptionsTaken_;
        checkInterrupts();
        if (stop_ != StopReason::kNone) break;
        pollAt_ = cycles_ + opt_.pollCycles;
        if (single && exceptionsTaken_ != taken) {
            stopForStep(reg(15));
            break;
        }
        updateStopCycle();
        uint32_t pc = reg(15);
        running_ = true;
        stoppedAt_ = kNoAddress;
        breakpointInBlock_ = false;
        midBlockPc_ = UINT32_MAX;
        FastRamStores::Running fast(ramStores_.get());
        uc_err e = uc_emu_start(uc_, pc | 1u, 0, 0, single ? 1 : 0);
        running_ = false;
        settleBreakpointStop();
        if (stoppedAt_ != kNoAddress) writeReg(UC_ARM_REG_PC, stoppedAt_ | 1u);
        if (hit_.pending) finishWatchStop();
        if (e != UC_ERR_OK && !fault_) {
            Fault f;
            f.pc = reg(15);
            if (e == UC_ERR_INSN_INVALID) f.kind = "undefined-instruction";
            else if (e == UC_ERR_EXCEPTION) f.kind = "cpu-exception";
            else f.kind = std::string("emulator-error");
            f.detail = uc_strerror(e);
            raiseFault(std::move(f));
        }
        if (single && stop_ == StopReason::kNone && stoppedAt_ == kNoAddress) {
            stopMidBlock(reg(15));
            stopForStep(reg(15));
        }
    }
    flushTime();
    return stop_;
}

} // namespace core
