// Instruction timing of the Cortex-M4F at zero wait states (docs/hw/cortex-m4-cycles.md). Each
// basic block the CPU enters is decoded once with Capstone and costed; the result is cached by
// block address. Branch refill P is 1 (the calibration point: SysCtlDelay's SUBS + taken BNE is
// 3 cycles per count).
//
// A block's conditional branch at its end is costed as not taken (1 cycle); the core adds P when
// the next block entered is not the fall-through. Unconditional branches are costed 1+P.
//
// Simplifications: SDIV/UDIV cost a fixed 7 cycles (the middle of 2..12, whose exact figure
// depends on the operands); the +1 for an address computed by the previous instruction and the
// +1 for an FP result used by the next instruction are not modelled; a conditional instruction
// that fails its condition inside an IT block costs as if executed; VDIV/VSQRT always cost 14.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace core {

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
    };
    uint8_t flags = 0;
    std::vector<uint8_t> code; // the bytes costed, to notice code in RAM being rewritten
};

struct CycleParams {
    uint32_t branchRefill = 1; // P
    uint32_t flashPenalty = 0; // extra cycles per taken branch and per literal load (flash wait
                               // states); 0: the LM4F120's prefetch hides them (no figure found)
};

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

private:
    CycleParams p_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace core
