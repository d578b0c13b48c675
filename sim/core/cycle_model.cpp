/*
 * Estimates what a block of Thumb code costs in cycles, and reports what it does to the stack
 * pointer, the FP unit and memory, from its bytes alone. Each analysis decodes the block afresh
 * with Capstone through one handle, which the constructor opens with operand detail on and the
 * destructor closes. cost() walks the instructions in order and carries a little state from each
 * to the next, since pipelining, interlocks and IT folding depend on the neighbour before.
 * alignedAccesses() makes a similar walk but follows register values relative to the block's
 * entry. memoryAccesses() and firstFpInstruction() look at instructions one at a time.
 */
#include "cycle_model.h"

#include <algorithm>
#include <capstone/capstone.h>
#include <stdexcept>

namespace core {

// The constructor opens this handle and the destructor closes it; the const analysis methods all
// decode through it.
struct CycleModel::Impl {
    csh cs = 0;
};

namespace {

// Capstone register id -> core register number 0..15, or -1.
int coreReg(unsigned r) {
    // A switch is needed because Capstone's ids for SP, LR and PC do not follow on from R0 to R12.
    // FP registers, flags and ARM_REG_INVALID give -1, so a caller must test the result before
    // using it as an index or shift.
    switch (r) {
    case ARM_REG_R0: return 0;
    case ARM_REG_R1: return 1;
    case ARM_REG_R2: return 2;
    case ARM_REG_R3: return 3;
    case ARM_REG_R4: return 4;
    case ARM_REG_R5: return 5;
    case ARM_REG_R6: return 6;
    case ARM_REG_R7: return 7;
    case ARM_REG_R8: return 8;
    case ARM_REG_R9: return 9;
    case ARM_REG_R10: return 10;
    case ARM_REG_R11: return 11;
    case ARM_REG_R12: return 12;
    case ARM_REG_SP: return 13;
    case ARM_REG_LR: return 14;
    case ARM_REG_PC: return 15;
    default: return -1;
    }
}

bool isDouble(unsigned r) { return r >= ARM_REG_D0 && r <= ARM_REG_D31; }

// Register-list length of LDM/STM/PUSH/POP/VLDM/VSTM/VPUSH/VPOP (operands after `first`), in
// words, and whether PC is among them.
uint32_t listWords(const cs_arm &a, int first, bool *hasPc) {
    // Counts in words, so a double adds two: POP {r4, r5, pc} gives 3 and VPUSH {d8, d9} gives 4.
    // hasPc is set but never cleared, so the caller starts it at false; it may be null where PC
    // does not matter.
    uint32_t n = 0;
    for (int i = first; i < a.op_count; ++i) {
        if (a.operands[i].type != ARM_OP_REG) continue;
        unsigned r = unsigned(a.operands[i].reg);
        n += isDouble(r) ? 2 : 1;
        if (r == ARM_REG_PC && hasPc) *hasPc = true;
    }
    return n;
}

// Looks at the first operand alone. A PC further along a register list is found by listWords()
// instead.
bool writesPc(const cs_arm &a) {
    return a.op_count > 0 && a.operands[0].type == ARM_OP_REG && a.operands[0].reg == ARM_REG_PC;
}

// Decides which instructions let a following load or store overlap with them in cost().
// Doubleword, exclusive and multiple transfers are not among them, so the access after one of
// those pays its full cost.
bool isSingleLoadStore(unsigned id) {
    switch (id) {
    case ARM_INS_LDR: case ARM_INS_LDRB: case ARM_INS_LDRH: case ARM_INS_LDRSB:
    case ARM_INS_LDRSH: case ARM_INS_STR: case ARM_INS_STRB: case ARM_INS_STRH:
    case ARM_INS_LDRT: case ARM_INS_LDRBT: case ARM_INS_LDRHT: case ARM_INS_STRT:
        return true;
    default:
        return false;
    }
}

// Registers as bit masks: core registers r0..r15 in bits 0..15 of `core`; single-precision
// registers s0..s31 in `fp` (a double d<k> is s<2k> and s<2k+1>); FPSCR's flags in bit 16 of core.
struct RegMask {
    uint32_t core = 0, fp = 0;
    // True when the two sets share at least one register, which is how cost() finds a dependency
    // between neighbours.
    bool meets(const RegMask &o) const { return (core & o.core) || (fp & o.fp); }
};

// Adds to the mask without clearing it. For d3 the shift is 6, so bits 6 and 7 (s6 and s7) are
// set, and a write of d3 then meets a read of s7. Both FPSCR names share one bit so that a compare
// and a later read of its flags meet. Registers outside these ranges are dropped.
void addReg(RegMask &m, unsigned r) {
    int c = coreReg(r);
    if (c >= 0) m.core |= 1u << c;
    else if (r >= ARM_REG_S0 && r <= ARM_REG_S31) m.fp |= 1u << (r - ARM_REG_S0);
    else if (r >= ARM_REG_D0 && r <= ARM_REG_D15) m.fp |= 3u << (2 * (r - ARM_REG_D0));
    else if (r == ARM_REG_FPSCR || r == ARM_REG_FPSCR_NZCV) m.core |= 1u << 16;
}

// Covers implicit registers as well as the written operands. If Capstone reports an error both
// masks stay as they were, and the instruction then looks as if it depended on nothing.
void regsAccess(csh cs, const cs_insn &in, RegMask *read, RegMask *written) {
    cs_regs rd, wr;
    uint8_t nr = 0, nw = 0;
    if (cs_regs_access(cs, &in, rd, &nr, wr, &nw) != CS_ERR_OK) return;
    for (uint8_t i = 0; i < nr; ++i) addReg(*read, rd[i]);
    for (uint8_t i = 0; i < nw; ++i) addReg(*written, wr[i]);
}

// Single-cycle FPU data instructions, whose result costs the next instruction one more cycle
// when it uses it.
bool isShortFpOp(unsigned id) {
    switch (id) {
    case ARM_INS_VADD: case ARM_INS_VSUB: case ARM_INS_VMUL: case ARM_INS_VNMUL:
    case ARM_INS_VABS: case ARM_INS_VNEG: case ARM_INS_VCVT: case ARM_INS_VCVTA:
    case ARM_INS_VCVTN: case ARM_INS_VCVTP: case ARM_INS_VCVTM: case ARM_INS_VCVTR:
    case ARM_INS_VCMP: case ARM_INS_VCMPE:
        return true;
    default:
        return false;
    }
}

// Any instruction that touches the FP unit (for the lazy FP context save).
bool isFp(const cs_insn &in) {
    // The test is on the mnemonic's first letter, so loads, stores and moves such as VLDR, VPUSH
    // and VMRS count as well as arithmetic.
    return in.mnemonic[0] == 'v';
}

// The pointer leads into the decoded instruction and is valid until cs_free(). PUSH, POP and the
// LDM/STM family give null, as their base is implicit or a plain register operand.
const cs_arm_op *memOperand(const cs_arm &a) {
    for (int i = 0; i < a.op_count; ++i)
        if (a.operands[i].type == ARM_OP_MEM) return &a.operands[i];
    return nullptr;
}

} // namespace

CycleModel::CycleModel(CycleParams p) : p_(p), impl_(new Impl) {
    if (cs_open(CS_ARCH_ARM, cs_mode(CS_MODE_THUMB | CS_MODE_MCLASS), &impl_->cs) != CS_ERR_OK)
        throw std::runtime_error("capstone: cannot open the Thumb decoder");
    // Detail is off by default in Capstone; without it in.detail would be null, and the analyses
    // read their operands from there.
    cs_option(impl_->cs, CS_OPT_DETAIL, CS_OPT_ON);
}

CycleModel::~CycleModel() { cs_close(&impl_->cs); }

// A taken branch from `from` to `to`: the refill, and with the code in flash the wait states of a
// line fetch unless the target's 64-bit line is one of the two the prefetch buffer holds (the
// branch's own line and the next one). An unknown target (register, stack) is taken as a miss.
uint32_t CycleModel::takenCost(uint32_t from, uint32_t to, bool known) const {
    const uint32_t P = p_.branchRefill;
    // The branch's own address, not the target's, decides whether flash wait states apply.
    if (from >= kFlashEnd || p_.flashPenalty == 0) return P;
    if (known && p_.prefetch) {
        const uint32_t line = from >> 3, target = to >> 3;
        if (target == line || target == line + 1) return P;
    }
    return P + p_.flashPenalty;
}

// Each instruction gets a base cost in c, added to the total at the end of its pass. What a
// conditional ending costs when taken is kept apart in takenExtra, because the decode cannot tell
// which way it goes.
BlockCost CycleModel::cost(uint32_t addr, const uint8_t *code, uint32_t size) const {
    BlockCost b;
    b.addr = addr;
    b.size = size;
    b.code.assign(code, code + size);
    const uint32_t P = p_.branchRefill;
    // The block's address also stands for its literals: they are addressed relative to PC and so
    // lie close to the code.
    const bool inFlash = addr < kFlashEnd;
    // Data read from flash (literal pools) waits for the flash: its wait states per access.
    const uint32_t flashData = inFlash ? p_.flashPenalty : 0;

    cs_insn *insn = nullptr;
    // A count of 0 asks for as many instructions as can be decoded. Capstone stops at the first
    // bytes it cannot read, so n may cover less than size, and insn stays null when n is 0.
    size_t n = cs_disasm(impl_->cs, code, size, addr, 0, &insn);
    uint32_t decoded = 0;
    // Bytes SP has moved since the block's entry. PUSH {r4, lr} then SUB sp, #16 takes it to -8
    // and then -24.
    int32_t sp = 0;
    bool prevLoadStore = false;
    int prevLoadDest = -1;
    // Starting at 4 means an IT that opens the block is not folded and costs its cycle.
    uint32_t prevSize = 4;
    RegMask prevWritten;       // registers the previous instruction wrote
    bool prevShortFp = false;  // ... and it was a single-cycle FPU data instruction
    for (size_t i = 0; i < n; ++i) {
        const cs_insn &in = insn[i];
        const cs_arm &a = in.detail->arm;
        // Undecodable bytes after the final decoded instruction keep this false, since that
        // instruction then does not end the block.
        const bool last = (i + 1 == n) && (decoded + in.size == size);
        const bool cond = a.cc != ARM_CC_AL && a.cc != ARM_CC_INVALID;
        const uint32_t here = uint32_t(in.address);
        // The branch target when it is an immediate.
        const bool immTarget = a.op_count >= 1 && a.operands[a.op_count - 1].type == ARM_OP_IMM;
        // Capstone gives branch immediates as absolute addresses. Taking the last operand serves
        // both B, which has one operand, and CBZ, where a register comes first.
        const uint32_t target = immTarget ? uint32_t(a.operands[a.op_count - 1].imm) : 0;
        const uint32_t taken = takenCost(here, target, immTarget);
        // The target of 0 is a placeholder that takenCost() ignores when known is false.
        const uint32_t takenUnknown = takenCost(here, 0, false);
        uint32_t c = 1;
        bool loadStore = false;
        int loadDest = -1;
        if (isFp(in)) b.flags |= BlockCost::kUsesFp;
        RegMask read, written;
        regsAccess(impl_->cs, in, &read, &written);
        // Interlocks: a load or store whose address register the previous instruction wrote
        // waits one cycle for it (address generation comes before execute); so does any
        // instruction that uses the result of a single-cycle FPU data instruction.
        if (const cs_arm_op *m = memOperand(a)) {
            // The interlock cycle goes straight into b.cycles because the switch below assigns c
            // afresh and would lose it.
            RegMask addrRegs;
            addReg(addrRegs, unsigned(m->mem.base));
            if (m->mem.index != ARM_REG_INVALID) addReg(addrRegs, unsigned(m->mem.index));
            addrRegs.core &= ~(1u << 15); // PC-relative: nothing to wait for
            if (addrRegs.meets(prevWritten)) b.cycles += 1;
        }
        // VADD s0, s1, s2 followed by VMUL s3, s0, s4 meets on s0 and costs one cycle more.
        if (prevShortFp && read.meets(prevWritten)) b.cycles += 1;
        switch (in.id) {
        // Branches.
        case ARM_INS_B:
            // The single cycle is the cost when the branch falls through; the rest goes to
            // takenExtra.
            if (cond) {
                c = 1;
                if (last) {
                    b.flags |= BlockCost::kEndsConditional;
                    b.takenExtra = taken;
                } else {
                    c = 1; // inside an IT block as a non-final instruction: not expected
                }
            } else {
                // An unconditional branch is certain to be taken, so its refill belongs to the
                // block's own cycles.
                c = 1 + taken;
                // Marks a block that is nothing but a branch to itself, the usual idle or halt
                // loop: one decoded instruction whose target is the block's address.
                if (n == 1 && a.op_count == 1 && a.operands[0].type == ARM_OP_IMM &&
                    uint32_t(a.operands[0].imm) == addr)
                    b.flags |= BlockCost::kSelfLoop;
            }
            break;
        case ARM_INS_CBZ:
        case ARM_INS_CBNZ:
            c = 1;
            if (last) {
                b.flags |= BlockCost::kEndsConditional;
                b.takenExtra = taken;
            }
            break;
        case ARM_INS_BL:
            c = 1 + taken;
            break;
        case ARM_INS_BX: case ARM_INS_BLX:
            // A register target is unknown here, so in flash it is charged as a prefetch miss.
            c = 1 + (immTarget ? taken : takenUnknown);
            break;
        case ARM_INS_TBB: case ARM_INS_TBH:
            // With a refill of 2 and a flash penalty of 5 this is 2 + 7 = 9; with no penalty the
            // sum is 4 and the floor of 6 applies.
            c = std::max<uint32_t>(2 + takenUnknown, 6);
            break;
        // Loads and stores.
        case ARM_INS_LDR: case ARM_INS_LDRB: case ARM_INS_LDRH: case ARM_INS_LDRSB:
        case ARM_INS_LDRSH: case ARM_INS_LDRT: case ARM_INS_LDRBT: case ARM_INS_LDRHT: {
            const cs_arm_op *m = memOperand(a);
            if (writesPc(a)) {
                // Loading PC is a branch to an address known only at run time, hence the miss
                // cost, with a floor of 5.
                c = std::max<uint32_t>(2 + takenUnknown, 5);
            } else {
                c = 2;
                if (m && m->mem.base == ARM_REG_PC) c += flashData;
                int base = m ? coreReg(unsigned(m->mem.base)) : -1;
                // After LDR r0, [r1], a load LDR r2, [r3] drops to 1 cycle. LDR r2, [r0] needs the
                // loaded value, so it keeps its 2 cycles and also pays the interlock above, 3 in
                // all.
                if (prevLoadStore && base != prevLoadDest) c -= 1; // pipelined
            }
            loadStore = true;
            loadDest = a.op_count ? coreReg(unsigned(a.operands[0].reg)) : -1;
            // A positive displacement is not added. That leaves the running SP lower than the real
            // one, so the recorded depth is not understated.
            if (a.writeback && m && m->mem.base == ARM_REG_SP && m->mem.disp < 0) sp += m->mem.disp;
            break;
        }
        case ARM_INS_STR: case ARM_INS_STRB: case ARM_INS_STRH: case ARM_INS_STRT: {
            const cs_arm_op *m = memOperand(a);
            // A store with an index register costs 2 and can drop to 1 behind another single load
            // or store; other stores already cost 1 and have nothing to gain.
            c = (m && m->mem.index != ARM_REG_INVALID) ? 2 : 1;
            int base = m ? coreReg(unsigned(m->mem.base)) : -1;
            if (prevLoadStore && c == 2 && base != prevLoadDest) c -= 1;
            loadStore = true;
            // Writeback moves SP. A negative displacement is followed like a push; a displacement
            // of 0 gives no amount to follow, so the block is marked as unknown.
            if (a.writeback && m && m->mem.base == ARM_REG_SP) {
                if (m->mem.disp < 0) sp += m->mem.disp;
                else if (m->mem.disp == 0) b.flags |= BlockCost::kSpUnknown;
            }
            break;
        }
        case ARM_INS_LDRD: case ARM_INS_STRD: case ARM_INS_LDREXD: case ARM_INS_STREXD: {
            const cs_arm_op *m = memOperand(a);
            // One cycle plus one for each of the two words. Only a literal LDRD reads its data by
            // way of PC and so waits for the flash.
            c = 3 + ((in.id == ARM_INS_LDRD && m && m->mem.base == ARM_REG_PC) ? flashData : 0);
            break;
        }
        case ARM_INS_LDREX: case ARM_INS_LDREXB: case ARM_INS_LDREXH:
        case ARM_INS_STREX: case ARM_INS_STREXB: case ARM_INS_STREXH:
            c = 2;
            break;
        case ARM_INS_PUSH: {
            uint32_t w = listWords(a, 0, nullptr);
            // PUSH {r4-r7, lr} is 5 words: 6 cycles, and SP goes down by 20.
            c = 1 + w;
            sp -= int32_t(4 * w);
            break;
        }
        case ARM_INS_POP: {
            bool pc = false;
            uint32_t w = listWords(a, 0, &pc);
            // A popped PC comes from the stack, so the target is unknown. With a refill of 2 and a
            // flash penalty of 5, POP {r4, pc} in flash costs 1 + 2 + 7 = 10.
            c = 1 + w + (pc ? takenUnknown : 0);
            sp += int32_t(4 * w);
            break;
        }
        case ARM_INS_LDM: case ARM_INS_LDMDB: case ARM_INS_STM: case ARM_INS_STMDB: {
            bool pc = false;
            // Counting starts at operand 1, because operand 0 is the base register and is not
            // transferred as part of the list.
            uint32_t w = listWords(a, 1, &pc);
            c = 1 + w + (pc ? takenUnknown : 0);
            if (a.op_count && a.operands[0].reg == ARM_REG_SP && a.writeback) {
                // STMDB with writeback is a push and is followed; the other forms that write SP
                // back mark it unknown.
                if (in.id == ARM_INS_STMDB) sp -= int32_t(4 * w);
                else b.flags |= BlockCost::kSpUnknown;
            }
            break;
        }
        // Integer arithmetic with a cost other than 1.
        case ARM_INS_SDIV: case ARM_INS_UDIV:
            // A fixed figure: the hardware's time depends on the operand values, which a static
            // decode does not have.
            c = 7;
            break;
        case ARM_INS_IT:
            // An IT behind a 16-bit instruction is folded into it and costs nothing; behind a
            // 32-bit one it takes a cycle.
            c = (prevSize == 2) ? 0 : 1;
            break;
        case ARM_INS_CPS: case ARM_INS_MSR:
            c = 1;
            // Set for MSR whatever special register it writes, so the flag means that the
            // interrupt masks may have changed, not that they did.
            b.flags |= BlockCost::kMasksChange;
            break;
        case ARM_INS_ISB:
            // The pipeline refills after an ISB but the code carries straight on, so no flash
            // penalty is added.
            c = 1 + P;
            break;
        // Floating point.
        case ARM_INS_VMLA: case ARM_INS_VMLS: case ARM_INS_VNMLA: case ARM_INS_VNMLS:
        case ARM_INS_VFMA: case ARM_INS_VFMS: case ARM_INS_VFNMA: case ARM_INS_VFNMS:
            // These are not in isShortFpOp(), so a dependent instruction right after them is
            // charged no extra cycle.
            c = 3;
            break;
        case ARM_INS_VDIV: case ARM_INS_VSQRT:
            c = 14;
            break;
        case ARM_INS_VMOV: {
            // One core register and one single: 1; two core registers (a double or two
            // singles): 2.
            int cores = 0;
            for (int k = 0; k < a.op_count; ++k)
                if (a.operands[k].type == ARM_OP_REG && coreReg(unsigned(a.operands[k].reg)) >= 0) ++cores;
            c = cores >= 2 ? 2 : 1;
            break;
        }
        case ARM_INS_VLDR: case ARM_INS_VSTR: {
            const cs_arm_op *m = memOperand(a);
            // One cycle plus one per word: 3 for a double, 2 for a single. A literal in flash adds
            // the penalty once, for a double too.
            c = (a.op_count && isDouble(unsigned(a.operands[0].reg))) ? 3 : 2;
            if (in.id == ARM_INS_VLDR && m && m->mem.base == ARM_REG_PC) c += flashData;
            break;
        }
        case ARM_INS_VPUSH: {
            uint32_t w = listWords(a, 0, nullptr);
            c = 1 + w;
            sp -= int32_t(4 * w);
            break;
        }
        case ARM_INS_VPOP: {
            uint32_t w = listWords(a, 0, nullptr);
            c = 1 + w;
            sp += int32_t(4 * w);
            break;
        }
        case ARM_INS_VLDMIA: case ARM_INS_VLDMDB: case ARM_INS_VSTMIA: case ARM_INS_VSTMDB: {
            uint32_t w = listWords(a, 1, nullptr);
            c = 1 + w;
            if (a.op_count && a.operands[0].reg == ARM_REG_SP && a.writeback) {
                if (in.id == ARM_INS_VSTMDB) sp -= int32_t(4 * w);
                else b.flags |= BlockCost::kSpUnknown;
            }
            break;
        }
        default:
            // Data processing, multiplies, VADD/VSUB/VMUL/VCVT/VCMP/VMRS/VMSR...: 1 cycle.
            // A write to PC (MOV PC / ADD PC) is a branch.
            if (writesPc(a)) c = 1 + takenUnknown;
            // Adding or subtracting an immediate keeps SP known: SUB sp, sp, #32 lowers it by 32.
            // Other forms with SP as first operand, such as MOV sp, r7, leave an amount the decode
            // cannot know.
            if (a.op_count >= 1 && a.operands[0].type == ARM_OP_REG && a.operands[0].reg == ARM_REG_SP) {
                if ((in.id == ARM_INS_SUB || in.id == ARM_INS_SUBW) && a.op_count >= 2 &&
                    a.operands[a.op_count - 1].type == ARM_OP_IMM)
                    sp -= a.operands[a.op_count - 1].imm;
                else if ((in.id == ARM_INS_ADD || in.id == ARM_INS_ADDW) && a.op_count >= 2 &&
                         a.operands[a.op_count - 1].type == ARM_OP_IMM)
                    sp += a.operands[a.op_count - 1].imm;
                else
                    b.flags |= BlockCost::kSpUnknown;
            }
            break;
        }
        // Taken after each instruction, so a dip that the block later undoes is still recorded.
        b.minSpDelta = std::min(b.minSpDelta, sp);
        b.cycles += c;
        b.instructions++;
        // These describe the instruction just costed and must be updated last, since the checks
        // above compare the next instruction with them.
        prevLoadStore = loadStore && isSingleLoadStore(in.id);
        prevLoadDest = loadDest;
        prevWritten = written;
        prevShortFp = isShortFpOp(in.id);
        prevSize = in.size;
        decoded += in.size;
    }
    if (insn) cs_free(insn, n);
    // Bytes Capstone could not decode (a UDF, data): one cycle per halfword; the CPU faults there.
    if (decoded < size) {
        // Decoding stopped at the first such bytes, so whatever follows them is counted this way
        // too: 6 bytes left add 3 cycles and 3 instructions.
        b.cycles += (size - decoded) / 2;
        b.instructions += (size - decoded) / 2;
    }
    if (b.minSpDelta < 0) b.flags |= BlockCost::kSpDown;
    return b;
}

namespace {

// A core register's value in terms of the block's entry: entry value of `reg` plus `add`, a
// constant (`reg` -1), or unknown.
struct Sym {
    // For example, ADD r1, r0, #6 at the block's start leaves r1 as {true, 0, 6}, and MOVW r2,
    // #0x1000 leaves r2 as {true, -1, 0x1000}. Sums wrap at 32 bits as they do on the core. A
    // default Sym is unknown.
    bool known = false;
    int reg = -1;
    uint32_t add = 0;
};

// The address bits that must be zero: 3 for word alignment, 1 for halfword. These instructions
// fault on a misaligned address on ARMv7-M even where plain LDR and STR are allowed one. A result
// of 0 keeps the instruction off the list.
uint32_t alignmentMask(unsigned id) {
    switch (id) {
    case ARM_INS_LDRD: case ARM_INS_STRD: case ARM_INS_LDREX: case ARM_INS_STREX:
    case ARM_INS_LDM: case ARM_INS_LDMDB: case ARM_INS_STM: case ARM_INS_STMDB:
    case ARM_INS_VLDR: case ARM_INS_VSTR: case ARM_INS_VLDMIA: case ARM_INS_VLDMDB:
    case ARM_INS_VSTMIA: case ARM_INS_VSTMDB:
        return 3;
    case ARM_INS_LDREXH: case ARM_INS_STREXH:
        return 1;
    default:
        return 0;
    }
}

} // namespace

// Each entry gives an address as a register's value at block entry plus an offset, so a caller
// holding the entry registers can test (value + offset) & mask without running the block. Accesses
// whose base could not be followed are left out, so the list may be incomplete. A null readWord is
// accepted and leaves literal loads unknown.
std::vector<AlignedAccess> CycleModel::alignedAccesses(uint32_t addr, const uint8_t *code, uint32_t size,
                                                       bool (*readWord)(void *, uint32_t, uint32_t &),
                                                       void *ctx) const {
    std::vector<AlignedAccess> out;
    Sym r[16];
    // At entry each register is simply itself plus 0.
    for (int k = 0; k < 16; ++k) r[k] = {true, k, 0};
    cs_insn *insn = nullptr;
    size_t n = cs_disasm(impl_->cs, code, size, addr, 0, &insn);
    for (size_t i = 0; i < n; ++i) {
        const cs_insn &in = insn[i];
        const cs_arm &a = in.detail->arm;
        // A conditional instruction may not run, so its access is not recorded and the registers
        // it writes become unknown.
        const bool cond = a.cc != ARM_CC_AL && a.cc != ARM_CC_INVALID;
        const uint32_t here = uint32_t(in.address);
        auto value = [&](const cs_arm_op &op) -> Sym {
            if (op.type == ARM_OP_IMM) return {true, -1, uint32_t(op.imm)};
            if (op.type != ARM_OP_REG || op.shift.type != ARM_SFT_INVALID) return {};
            int c = coreReg(unsigned(op.reg));
            // PC as an operand reads as here + 4, word-aligned only for ADR and literal loads
            // (handled apart): not followed.
            if (c < 0 || c == 15) return {};
            return r[c];
        };
        // The access, checked with the registers as they are before this instruction.
        const uint32_t mask = alignmentMask(in.id);
        if (mask && !cond) {
            Sym base;
            if (const cs_arm_op *m = memOperand(a)) {
                int c = coreReg(unsigned(m->mem.base));
                // PC reads as the instruction's address plus 4, rounded down to a word: at 0x102
                // that is 0x106, then 0x104.
                if (c == 15) base = {true, -1, (here + 4) & ~3u};
                else if (c >= 0 && m->mem.index == ARM_REG_INVALID) base = r[c];
                // A negative displacement becomes a large unsigned number, and the wrapping
                // addition still gives the right address.
                if (base.known) base.add += uint32_t(m->mem.disp);
            } else if (a.op_count > 0 && a.operands[0].type == ARM_OP_REG) { // LDM/STM/VLDM/VSTM Rn
                // These transfer whole words, so the base register alone settles the alignment, in
                // the decrement-before forms too.
                int c = coreReg(unsigned(a.operands[0].reg));
                if (c >= 0 && c != 15) base = r[c];
            }
            if (base.known)
                out.push_back({here, base.reg, base.add, mask, std::string(in.mnemonic) + " " + in.op_str});
        }
        // What the instruction leaves in the registers it writes.
        RegMask read, written;
        regsAccess(impl_->cs, in, &read, &written);
        // Operands marked written count too, and a writeback base: a register left with a stale
        // value here would make a later access look misaligned when it is not.
        for (int k = 0; k < a.op_count; ++k) {
            const cs_arm_op &op = a.operands[k];
            if (op.type == ARM_OP_REG && (op.access & CS_AC_WRITE)) addReg(written, unsigned(op.reg));
            if (op.type == ARM_OP_MEM && a.writeback) addReg(written, unsigned(op.mem.base));
        }
        // For LDM and its relatives operand 0 is the base. For a store with writeback it is the
        // data register, which is then forgotten needlessly; that can hide an access but cannot
        // report a wrong one.
        if (a.writeback && a.op_count > 0 && a.operands[0].type == ARM_OP_REG) addReg(written, unsigned(a.operands[0].reg));
        const int rd = (a.op_count > 0 && a.operands[0].type == ARM_OP_REG) ? coreReg(unsigned(a.operands[0].reg)) : -1;
        // Worked out before the written registers are cleared below, as ADD r0, r0, #4 needs the
        // old r0.
        Sym result;
        if (!cond && rd >= 0 && rd != 15) {
            switch (in.id) {
            case ARM_INS_MOV: case ARM_INS_MOVW:
                if (a.op_count == 2) result = value(a.operands[1]);
                break;
            case ARM_INS_ADD: case ARM_INS_ADDW: case ARM_INS_SUB: case ARM_INS_SUBW: {
                if (a.op_count < 2 || a.op_count > 3) break;
                // The two-operand form, ADD r0, #4, uses the destination as its first source.
                Sym x = a.op_count == 3 ? value(a.operands[1]) : r[rd], y = value(a.operands[a.op_count - 1]);
                const bool sub = in.id == ARM_INS_SUB || in.id == ARM_INS_SUBW;
                // A Sym can hold one register, so at least one side must be a constant. A constant
                // minus a register does not fit the form, which is why the swapped case is for
                // addition alone.
                if (x.known && y.known && y.reg < 0) result = {true, x.reg, sub ? x.add - y.add : x.add + y.add};
                else if (!sub && x.known && y.known && x.reg < 0) result = {true, y.reg, x.add + y.add};
                break;
            }
            case ARM_INS_ADR:
                if (a.op_count == 2 && a.operands[1].type == ARM_OP_IMM)
                    result = {true, -1, uint32_t(a.operands[1].imm)};
                break;
            case ARM_INS_LDR: {
                const cs_arm_op *m = memOperand(a);
                uint32_t w = 0;
                if (m && m->mem.base == ARM_REG_PC && m->mem.index == ARM_REG_INVALID && !a.writeback &&
                    readWord && readWord(ctx, ((here + 4) & ~3u) + uint32_t(m->mem.disp), w))
                    result = {true, -1, w};
                break;
            }
            default:
                break;
            }
        }
        // Forget first, then store the result: in the other order the clearing would wipe the
        // value just worked out, as rd is itself among the written registers.
        for (int k = 0; k < 16; ++k)
            if (written.core & (1u << k)) r[k] = Sym{};
        if (result.known) r[rd] = result;
    }
    if (insn) cs_free(insn, n);
    return out;
}

// Returns the block's own address when it finds no FP instruction. The kUsesFp flag from cost(),
// set by the same isFp() test, tells that case from an FP instruction at the very start.
uint32_t CycleModel::firstFpInstruction(uint32_t addr, const uint8_t *code, uint32_t size) const {
    cs_insn *insn = nullptr;
    size_t n = cs_disasm(impl_->cs, code, size, addr, 0, &insn);
    uint32_t at = addr;
    for (size_t i = 0; i < n; ++i) {
        if (isFp(insn[i])) {
            at = uint32_t(insn[i].address);
            break;
        }
    }
    if (insn) cs_free(insn, n);
    return at;
}

// Describes how each address is formed and leaves the arithmetic to the caller, who needs the
// register values at that instruction. Conditional accesses are listed like the others.
std::vector<CycleModel::MemAccess> CycleModel::memoryAccesses(uint32_t addr, const uint8_t *code,
                                                               uint32_t size) const {
    std::vector<MemAccess> out;
    cs_insn *insn = nullptr;
    size_t n = cs_disasm(impl_->cs, code, size, addr, 0, &insn);
    for (size_t i = 0; i < n; ++i) {
        const cs_insn &in = insn[i];
        const cs_arm &a = in.detail->arm;
        MemAccess m{};
        m.pc = uint32_t(in.address);
        m.size = in.size;
        // -1 stands for no register, so that an unused field is not taken for r0.
        m.baseReg = -1;
        m.indexReg = -1;
        m.text = std::string(in.mnemonic) + " " + in.op_str;
        switch (in.id) {
        case ARM_INS_PUSH: case ARM_INS_VPUSH:
            m.baseReg = 13;
            m.span = 4 * listWords(a, 0, nullptr);
            // The bytes lie below the base: PUSH {r0-r2} has a span of 12 and covers SP - 12 up
            // to, but not including, SP.
            m.decrementBefore = true;
            break;
        case ARM_INS_POP: case ARM_INS_VPOP:
            m.baseReg = 13;
            m.span = 4 * listWords(a, 0, nullptr);
            break;
        case ARM_INS_LDM: case ARM_INS_STM: case ARM_INS_LDMDB: case ARM_INS_STMDB:
        case ARM_INS_VLDMIA: case ARM_INS_VLDMDB: case ARM_INS_VSTMIA: case ARM_INS_VSTMDB:
            m.baseReg = a.op_count ? coreReg(unsigned(a.operands[0].reg)) : -1;
            m.span = 4 * listWords(a, 1, nullptr);
            m.decrementBefore = in.id == ARM_INS_LDMDB || in.id == ARM_INS_STMDB ||
                                in.id == ARM_INS_VLDMDB || in.id == ARM_INS_VSTMDB;
            break;
        default: {
            const cs_arm_op *op = memOperand(a);
            // This continues the for loop, not the switch, so an instruction without a memory
            // operand adds no entry.
            if (!op) continue;
            m.baseReg = coreReg(unsigned(op->mem.base));
            m.indexReg = op->mem.index == ARM_REG_INVALID ? -1 : coreReg(unsigned(op->mem.index));
            m.disp = op->mem.disp;
            m.shift = op->mem.lshift;
            m.subtractIndex = op->subtracted;
            // An upper bound and not the exact width: a byte load is reported with a span of 8 as
            // well.
            m.span = 8; // at most a doubleword
            break;
        }
        }
        out.push_back(m);
    }
    // The text was copied into each entry's own string, so the result does not depend on the
    // decoded array freed here.
    if (insn) cs_free(insn, n);
    return out;
}

} // namespace core
