// The Cortex-M4F of the LM4F120H5QR on Unicorn: memory map, the exception model Unicorn lacks
// (entry, return, PRIMASK, vector fetch from VTOR), the cycle model driving emulated time, faults
// with a symbolised backtrace, and breakpoints for the run-time's hooks and the probe.
//
// Memory map (as the linker scripts place the images): flash 256 KB at 0 (read-only to the CPU),
// SRAM 32 KB at 0x20000000, each 4 KB peripheral block 0x40000000..0x400FFFFF that the board
// decodes and the system control space block 0xE000E000 as MMIO regions into the Machine.
// Everything else is unmapped: an access there ends the run with a fault.
//
// Time: the block hook adds each block's cost before the block runs and stops the CPU at the first
// block boundary at or after the next chip event (or the run's limits); the run loop then
// advances the chip, takes a pending interrupt and resumes. Peripheral accesses first bring the
// chip's clock up to the cycles charged so far, so models see the time of the access to within
// the block containing it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cycle_model.h"
#include "elf_image.h"
#include "fast_ram_stores.h"
#include "machine.h"

struct uc_struct;

namespace core {

constexpr uint32_t kFlashBase = 0x00000000u, kFlashSize = 256u * 1024u;
constexpr uint32_t kSramBase = 0x20000000u, kSramSize = 32u * 1024u;

struct Fault {
    std::string kind;    // "unmapped-read", "unmapped-write", "unmapped-fetch", "write-to-flash",
                         // "bus-fault", "undefined-instruction", "invalid-state", "breakpoint",
                         // "hard-fault", "unhandled-exception", "nmi", "bad-exception-return",
                         // "no-coprocessor", "unaligned-access", ...
    uint32_t pc = 0;
    uint32_t address = 0;
    bool hasAddress = false;
    std::string detail;  // free text: the access, the exception that led there, ...
    std::vector<std::string> backtrace;
};

// kDebug: stopped for a debugger (breakpoint, watchpoint, step, interrupt); run() may resume.
// kKilled: the debugger ended the run.
enum class StopReason { kNone, kExit, kTimeLimit, kCycleLimit, kFault, kHalted, kDebug, kKilled };
const char *stopReasonName(StopReason r);

struct CpuOptions {
    CycleParams cycles;
    uint64_t maxCycles = 0;  // 0: no limit
    double maxSeconds = 0;   // emulated; 0: no limit
    uint64_t pollCycles = 0; // also stop at least this often to run the pollers (0: only at events)
    bool fastRamStores = true; // keep stores to SRAM on Unicorn's inline path where it is safe
};

// Why the core stopped for the debugger (StopReason::kDebug).
struct DebugStop {
    enum Kind { kNone, kBreakpoint, kWatchpoint, kStep, kInterrupt } kind = kNone;
    uint32_t address = 0;  // breakpoint: its address; watchpoint: the data address accessed
    int watchType = 0;     // watchpoint: kWatchWrite, kWatchRead or both
};
constexpr int kWatchWrite = 1, kWatchRead = 2, kWatchAccess = 3;

// Registers besides r0..r15 that a debugger reads and writes.
enum class SysReg { kXpsr, kMsp, kPsp, kPrimask, kBasepri, kFaultmask, kControl, kFpscr };

class Cpu {
public:
    Cpu(Machine &machine, const ElfImage &image, CpuOptions options);
    ~Cpu();
    Cpu(const Cpu &) = delete;
    Cpu &operator=(const Cpu &) = delete;

    // Reset: the image loaded, SP and PC from the vector table at 0, thread mode, PRIMASK clear.
    void reset();
    // Run until exit, a limit or a fault.
    StopReason run();

    // Breakpoints: `fn` runs when the CPU is about to execute the instruction at `addr`.
    void addBreakpoint(uint32_t addr, std::function<void(Cpu &)> fn);
    // Pollers run at every stop of the CPU (every chip event and at least every pollCycles).
    void addPoller(std::function<void(Cpu &)> fn);
    // From a breakpoint or poller: end the run.
    void requestStop(StopReason why);
    void raiseFault(Fault f); // fills pc/backtrace if empty, ends the run
    // Called by the board when a model reports an access it does not decode.
    void busFault(uint32_t addr, bool isWrite, const std::string &what);

    uint32_t reg(int n) const; // r0..r15
    void setReg(int n, uint32_t v);
    uint32_t xpsr() const;
    uint32_t ipsr() const { return ipsr_; }
    bool primask() const;
    bool readMem(uint32_t addr, void *out, uint32_t len) const;
    bool writeMem(uint32_t addr, const void *in, uint32_t len);

    uint64_t cycles() const { return cycles_; }
    uint64_t instructions() const { return instructions_; }
    uint64_t exceptionsTaken() const { return exceptionsTaken_; }
    uint32_t lowestSp() const { return lowestSp_; }
    const std::optional<Fault> &fault() const { return fault_; }
    // Stores to SRAM are on the inline path (fast_ram_stores.h): asked for, available, and no
    // code run from SRAM yet.
    bool fastRamStores() const { return ramStores_ && ramStores_->active(); }
    StopReason stopReason() const { return stop_; }
    std::vector<std::string> backtrace(uint32_t pc, uint32_t lr, uint32_t sp) const;
    const ElfImage &image() const { return image_; }
    Machine &machine() { return machine_; }

    // Exception trace: `fn(exception, true, cycle)` when an exception is entered (the cycle count
    // before its stacking), `fn(exception, false, cycle)` when it has returned (after its
    // unstacking). One observer; an empty function removes it.
    void onException(std::function<void(int, bool, uint64_t)> fn) { excObserver_ = std::move(fn); }

    // Function profile. Each function registered before run() is timed on every call: the cycles
    // from its entry to its return, the return being the first block at the return address (LR at
    // entry) with SP back at or above its value at entry. Cycles of exception handlers taken
    // during the call are left out, so a call's figure is its foreground work. A function entered
    // as an exception's vector is timed from the exception's entry to its return, stacking and
    // unstacking included. Registering nothing costs the block hook one compare.
    struct ProfiledCall {
        uint64_t start;  // cycle count at entry
        uint32_t cycles; // handlers excluded
    };
    int addProfile(uint32_t entry); // returns the index for profileCalls()
    const std::vector<ProfiledCall> &profileCalls(int index) const { return profiles_[size_t(index)].calls; }
    // Cycles spent in exception handlers so far, entry and return included.
    uint64_t handlerCycles() const { return handlerCycles_; }

    // Debugger support. A stop for the debugger ends run() with kDebug: at a breakpoint or a
    // watched access the instruction has not run yet (a watched store is undone: registers and
    // memory as before the instruction), so the stop is reported on the instruction itself.
    // resume() clears the stop; the next run() or step() continues from the PC, which the
    // debugger may have changed. Emulated time only moves inside run() and step().
    void resume();
    StopReason step();     // one instruction, or the entry into one pending exception
    void stopForDebugger(); // from a poller: stop at once (kInterrupt)
    const DebugStop &debugStop() const { return debugStop_; }
    void endRun(StopReason why) { stop_ = why; } // after a stop: the run is over (kKilled)
    // Breakpoints that stop before their instruction; true when set/cleared.
    bool setDebugBreakpoint(uint32_t addr, bool on);
    // Watchpoints on flash or SRAM; memory hooks exist only while at least one is set.
    bool setWatchpoint(uint32_t addr, uint32_t len, int type, bool on);
    bool watching() const { return !watches_.empty(); }
    // Memory as a debugger sees it: flash, SRAM and the devices, reads without side effects.
    bool debugRead(uint32_t addr, void *out, uint32_t len);
    bool debugWrite(uint32_t addr, const void *in, uint32_t len);
    uint32_t sysReg(SysReg r) const;
    void setSysReg(SysReg r, uint32_t v);
    uint64_t dReg(int n) const; // d0..d15
    void setDReg(int n, uint64_t v);

    // Internal: Unicorn callbacks.
    inline void onBlock(uint32_t addr, uint32_t size);
    void onInterrupt(uint32_t intno);
    bool onInvalidMemory(int type, uint32_t addr, int size);
    uint64_t onMmioRead(uint32_t addr, unsigned size);
    void onMmioWrite(uint32_t addr, unsigned size, uint64_t value);
    uint64_t onBitbandRead(uint32_t target, uint32_t aliasOffset, unsigned size);
    void onBitbandWrite(uint32_t target, uint32_t aliasOffset, unsigned size, uint64_t value);
    void onBreakpoint(uint32_t addr);
    void onDebugBreakpoint(uint32_t addr);
    void onWatchedInstruction(uint32_t addr);
    void onWatchedAccess(bool isWrite, uint32_t addr, int size);

private:
    struct Breakpoint {
        uint32_t addr;
        std::vector<std::function<void(Cpu &)>> fns;
    };

    // Exception model (ARMv7-M Architecture Reference Manual, B1.5).
    void ExceptionEntry(int exception);
    bool PushStack(int exception, uint32_t returnAddress); // true: extended (FP) frame
    void ExceptionTaken(int exception);
    void ExceptionReturn(uint32_t excReturn);
    bool PopStack(uint32_t excReturn);

    struct FastBlock;
    inline void charge(const FastBlock &f, uint32_t addr, uint32_t size);
    void blockSlow(uint32_t addr, uint32_t size);
    __attribute__((noinline)) void blockMiss(uint32_t addr, uint32_t size);
    bool fpuAccess() const;
    void checkAlignment(uint32_t addr, uint32_t size);
    std::vector<AlignedAccess> checkedAccesses(uint32_t addr, const uint8_t *code, uint32_t size) const;
    template <class RegValue> bool probesPass(uint32_t probes, RegValue value) const;
    bool inFastCache(const FastBlock &f) const { return &f >= fast_ && &f < fast_ + kFastBlocks; }
    int32_t *costSlot(uint32_t addr);
    void noCoprocessor(uint32_t addr, uint32_t size);
    __attribute__((noinline)) void blockFlags(const FastBlock &f, uint32_t addr);
    __attribute__((noinline)) void blockFlagsTail(const FastBlock &f, uint32_t addr);
    void blockFlagsOf(const FastBlock &f, uint32_t addr);
    void profileEntry(uint32_t addr, uint64_t start);
    void profileReturn(uint32_t addr);
    void watchReturn(uint32_t ret);
    void flushTime();
    void updateStopCycle();
    void checkInterrupts();
    const BlockCost &blockAt(uint32_t addr, uint32_t size);
    uint32_t locateFaultingPc(uint32_t addr) const;
    uint8_t *hostPtr(uint32_t addr, uint32_t len) const;
    void writeReg(int ucReg, uint32_t v);
    uint32_t readReg(int ucReg) const;

    Machine &machine_;
    const ElfImage &image_;
    CpuOptions opt_;
    CycleModel model_;
    uc_struct *uc_ = nullptr;
    std::unique_ptr<uint8_t[]> flash_, sram_;
    std::unique_ptr<FastRamStores> ramStores_;
    const volatile uint32_t *coreRegs_ = nullptr; // R0-R14 read in place (core_registers.h), or none

    // Block cost cache: an index per halfword of flash and of SRAM, and in front of it a small
    // direct-mapped copy of the flash blocks' figures for the block hook's common path.
    std::vector<BlockCost> blocks_;
    std::vector<int32_t> flashIndex_, sramIndex_;
    // A block's address and size in one word, as the cache compares them.
    static uint64_t blockKey(uint32_t addr, uint32_t size) { return uint64_t(size) << 32 | addr; }
    static constexpr uint64_t kNoBlock = UINT64_MAX;
    struct FastBlock { // 16 bytes: four to a cache line
        uint64_t key = kNoBlock;
        uint16_t cycles = 0, instructions = 0;
        int16_t minSpDelta = 0;
        uint8_t pending = 0, flags = 0; // pending: taken-branch extra if it ends conditional, else 0
    };
    static_assert(sizeof(FastBlock) == 16, "four cache entries to a cache line");
    static constexpr size_t kFastBlocks = 4096;
    FastBlock fast_[kFastBlocks];
    // The alignment checks of the block in each cache slot (BlockCost::probes), compact.
    struct AlignProbe {
        int8_t reg; // -1: none (the offset is the address)
        uint8_t mask;
        uint32_t offset;
    };
    std::vector<AlignProbe> probes_;
    uint32_t fastProbes_[kFastBlocks] = {};
    // Anything that needs the block hook's slow path: a pending stop, a mask or SP re-read.
    bool slowPath_ = false;
    // The block hook's common path leaves for blockSlow() once cycles_ reaches this: stopCycle_,
    // or 0 while a stop is wanted or slow-path work is pending. Kept so by regate() after every
    // change of those three.
    uint64_t gate_ = 0;
    void regate() { gate_ = (slowPath_ | wantStop_) ? 0 : stopCycle_; }

    uint64_t cycles_ = 0, flushed_ = 0, instructions_ = 0, exceptionsTaken_ = 0;
    uint64_t stopCycle_ = UINT64_MAX;
    uint64_t pollAt_ = UINT64_MAX; // next stop for the pollers (with CpuOptions::pollCycles)
    uint64_t cycleLimit_ = UINT64_MAX;
    // The previous block's conditional branch, settled at the next block's entry.
    uint32_t prevFallThrough_ = 0, takenPending_ = 0;
    bool recheckMasks_ = false, readSpNext_ = false;
    bool lazyFpPending_ = false; // a handler runs with its FP context save still to come
    bool sramCodeSeen_ = false;  // a block has run from SRAM (bit-band stores must drop its code)
    bool fpuOff_ = false;        // CPACR does not grant the FPU: a block with an FPU instruction faults
    bool wantStop_ = false;       // stop at the next block boundary
    uint32_t stoppedAt_ = 0;      // block the CPU was stopped in front of
    uint32_t lowestSp_ = UINT32_MAX;
    uint32_t ipsr_ = 0;
    uint64_t current_ = 0; // blockKey() of the block charged last
    uint32_t currentBlock() const { return uint32_t(current_); }
    uint32_t currentBlockSize() const { return uint32_t(current_ >> 32); }
    std::vector<int> active_; // exceptions being handled (no nesting: at most one)
    uint32_t excFrame_ = 0;   // where the running handler's exception frame is
    int svcPending_ = 0;

    // Profile: the calls open now, innermost last, and the block address that may close the
    // innermost one (UINT32_MAX: none), set by watchReturn().
    struct ProfileTarget {
        uint32_t entry;
        std::vector<ProfiledCall> calls;
    };
    struct OpenCall {
        int fn;
        uint32_t ret, sp, lr;
        bool inHandler;
        uint64_t start, handlerAtStart;
    };
    std::vector<ProfileTarget> profiles_;
    std::vector<OpenCall> open_;
    uint32_t retWatch_ = UINT32_MAX;
    uint64_t handlerCycles_ = 0, excStart_ = 0;
    uint32_t excVector_ = UINT32_MAX;
    int handlerCallFn_ = -1; // profiled function running as the current exception's handler
    uint64_t handlerCallStart_ = 0;

    std::function<void(int, bool, uint64_t)> excObserver_;

    // Debugger state (cpu_debug.cpp).
    StopReason runLoop(bool single);
    void stopMidBlock(uint32_t pc);
    void stopForStep(uint32_t pc);
    void finishWatchStop();
    void settleBreakpointStop();
    bool breakpointInBlock_ = false; // a debugger breakpoint stopped the core inside a charged block
    void resetDebugState();
    DebugStop debugStop_;
    uint32_t midBlockPc_ = UINT32_MAX; // stopped here after its block was charged
    uint32_t continueAt_ = UINT32_MAX; // resumed there: the block's remainder is already charged
    uint32_t savedTakenPending_ = 0;
    uint32_t skipBreakAt_ = UINT32_MAX; // resuming from a breakpoint: it does not fire again
    bool debugAccess_ = false, debugAccessFailed_ = false;
    struct DebugBreakpoint {
        uint32_t addr;
        void *hook;
    };
    std::vector<DebugBreakpoint> debugBreakpoints_;
    struct Watch {
        uint32_t addr, len;
        int type;
        std::vector<void *> hooks;
    };
    std::vector<Watch> watches_;
    void *watchCodeHook_ = nullptr;
    uint32_t lastPc_ = 0, watchSkipPc_ = UINT32_MAX;
    struct WatchHit {
        bool pending = false;
        uint32_t pc = 0, address = 0;
        int type = 0;
        uint32_t block = 0, blockSize = 0; // the block charged when the access was made
        uint32_t xpsr = 0;                 // as the block was entered (its IT state)
        uint32_t regs[15] = {};
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> undo; // bytes a store overwrote
    } hit_;

    std::vector<Breakpoint> breakpoints_;
    std::vector<std::function<void(Cpu &)>> pollers_;
    std::vector<void *> hooks_;
    std::vector<void *> bitbandCtx_;
    StopReason stop_ = StopReason::kNone;
    std::optional<Fault> fault_;
    bool running_ = false;
};

} // namespace core
