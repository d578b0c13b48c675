// Instruction timing of the Cortex-M4F (docs/hw/cortex-m4-cycles.md) on the LM4F120's flash at
// 80 MHz. Each basic block the CPU enters is decoded once with Capstone and costed; the result is
// cached by block address. Branch refill P is 1 (the calibration point: SysCtlDelay's SUBS +
// taken BNE is 3 cycles per count).
//
// A block's conditional branch at its end is costed as not taken (1 cycle); the core adds the
// taken cost when the next block entered is not the fall-through. Unconditional branches are
// costed 1 + the taken cost.
//
// Interlocks: +1 for a load or store whose address register the previous instruction wrote, +1
// for an instruction that uses the result of the single-cycle FPU data instruction before it.
//
// Flash: above 40 MHz the flash is read at half the system clock, 64 bits at a time, through a
// prefetch buffer of two 64-bit lines that keeps sequential code fed. A taken branch whose target
// line is not in the buffer (the branch's own line or the next one; any register or stack target)
// waits `flashPenalty` cycles for the line; a literal load (PC-relative LDR/LDRD/VLDR) waits as
// long for its data. Code in SRAM has no wait states.
//
// Simplifications: SDIV/UDIV cost a fixed 7 cycles (the middle of 2..12, whose exact figure
// depends on the operands); interlocks are looked for inside a block only (a block begins after a
// branch, whose refill covers them); data read from flash through a register base is not
// charged the wait state (only literal loads are recognised); a conditional instruction that
// fails its condition inside an IT block costs as if executed; VDIV/VSQRT always cost 14.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace core {

// A memory access the part requires word-aligned (LDRD/STRD, LDM/STM, LDREX/STREX, VLDR/VSTR,
// VLDM/VSTM; halfword for LDREXH/STREXH) whose address is a register as it is at the block's
// entry plus a constant; `baseReg` -1: the address is the constant itself.
struct AlignedAccess {
    uint32_t pc;
    int baseReg;
    uint32_t offset;
    uint32_t mask; // address bits that must be 0
    std::string text;
};

struct BlockCost {
    uint32_t addr = 0;
    uint32_t size = 0;         // bytes, as Unicorn reported the block
    uint32_t cycles = 0;       // with a conditional branch at the end not taken
    uint32_t takenExtra = 0;   // added when that branch is taken
    uint32_t instructions = 0;
    int32_t minSpDelta = 0;    // lowest SP reached inside the block relative to SP at its start
    enum : uint8_t {
        kEndsConditional = 1, // conditional branch (B<cc>, CBZ, CBNZ) is the last instruction
        kMasksChange = 2,     // CPSIE/CPSID/MSR: interrupt masks may have changed after it
        kSpUnknown = 4,       // SP changed by an amount not known statically (read it after)
        kSpDown = 8,          // minSpDelta < 0
        kSelfLoop = 16,       // a single branch to itself ("b ."): the CPU idles until an interrupt
        kProfileEntry = 32,   // starts at the entry of a profiled function (set by the CPU)
        kUsesFp = 64,         // has an FPU instruction (the lazy FP context save happens there)
        kAlignCheck = 128,    // `probes` holds alignment checks to make at its entry (set by the CPU)
    };
    uint8_t flags = 0;
    std::vector<uint8_t> code; // the bytes costed, to notice code in RAM being rewritten
    uint32_t probes = 0; // the CPU's alignment probes of the block: first index | count << 24
};


struct CycleParams {
    uint32_t branchRefill = 1; // P
    uint32_t flashPenalty = 1; // flash wait states per line fetch a branch misses in the prefetch
                               // buffer, and per literal load (1 at 80 MHz: flash at 40 MHz)
    bool prefetch = true;      // branches to the two buffered lines pay no wait state
};

constexpr uint32_t kFlashEnd = 0x00040000u; // 256 KB of flash from 0

class CycleModel {
public:
    explicit CycleModel(CycleParams p = {});
    ~CycleModel();
    CycleModel(const CycleModel &) = delete;
    CycleModel &operator=(const CycleModel &) = delete;

    // Decode and cost `size` bytes of Thumb code at `addr`.
    BlockCost cost(uint32_t addr, const uint8_t *code, uint32_t size) const;
    const CycleParams &params() const { return p_; }

    // Memory instructions in a block in order: for the faulting-instruction search.
    struct MemAccess {
        uint32_t pc;
        uint32_t size;       // instruction size
        int baseReg;         // Unicorn register id of the base, -1 if none
        int indexReg;        // -1 if none
        int32_t disp;
        int shift;           // index shift (LSL)
        bool subtractIndex;
        bool postIndexed;    // address is the base itself
        uint32_t span;       // bytes accessed from the address (LDM/STM: 4 per register)
        bool decrementBefore;
        std::string text;    // disassembly
    };
    std::vector<MemAccess> memoryAccesses(uint32_t addr, const uint8_t *code, uint32_t size) const;
    // The block's unconditional accesses of the kind AlignedAccess describes whose address can be
    // followed from the registers at the block's entry (moves, adds and subtracts of constants,
    // literal loads through `readWord`); those whose base comes from elsewhere (a load, a
    // multiply) are left out. `baseReg` 13 is SP, which the architecture keeps word-aligned.
    std::vector<AlignedAccess> alignedAccesses(uint32_t addr, const uint8_t *code, uint32_t size,
                                               bool (*readWord)(void *, uint32_t, uint32_t &),
                                               void *ctx) const;
    // Address of the block's first FPU instruction (the block's address if it has none).
    uint32_t firstFpInstruction(uint32_t addr, const uint8_t *code, uint32_t size) const;

private:
    uint32_t takenCost(uint32_t from, uint32_t to, bool known) const;

    CycleParams p_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace core
