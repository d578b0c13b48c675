// System control space block 0xE000E000..0xE000EFFF: the system control block (CPUID, ICSR, VTOR,
// AIRCR, CCR, SHCSR, the fault status and address registers, CPACR), the FPU's FPCCR/FPCAR/FPDSCR
// and a minimal SysTick. The NVIC lives in the same 4 KB block; this model decodes the block and
// hands the NVIC's offsets to it, so the block is one bus region.
//
// What the emulator core reads back: vtor() (the vector table base it fetches handlers from),
// cpacr() (if it models the no-FPU-access fault), resetRequested() (AIRCR.SYSRESETREQ),
// pendSvPending()/sysTickPending(); it reports the running exception with setActiveException().
#pragma once
#include <cstdint>

#include "device.h"
#include "regfile.h"

namespace chip {

class Nvic;

class Scb : public Peripheral {
public:
    explicit Scb(Nvic &nvic);
    const char *name() const override { return "SCS"; }
    uint32_t read(uint32_t offset, unsigned size) override; // offsets from 0xE000E000
    bool peek(uint32_t offset, unsigned size, uint32_t &value) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    RegTable registers() const override { return regs_.table(); }

    uint32_t vtor() const { return regs_[kVTOR]; }
    uint32_t cpacr() const { return regs_[kCPACR]; }
    uint32_t ccr() const { return regs_[kCCR]; }
    uint32_t fpccr() const { return regs_[kFPCCR]; }
    uint32_t fpdscr() const { return regs_[kFPDSCR]; }
    // Hardware-side updates the core makes on exception entry and faults.
    void setFpccr(uint32_t v) { regs_[kFPCCR] = v; }
    void setFpcar(uint32_t v) { regs_[kFPCAR] = v & ~7u; }
    void setFaultStatus(uint32_t cfsrBits, uint32_t hfsrBits);
    void setFaultAddress(bool busFault, uint32_t addr);
    bool fpuAccessEnabled() const { return ((regs_[kCPACR] >> 20) & 0xFu) == 0xFu; }
    bool resetRequested() const { return resetRequested_; }
    void clearResetRequest() { resetRequested_ = false; }
    bool pendSvPending() const { return pendSv_; }
    bool sysTickPending() const { return pendSt_; }
    void clearPendSv() { pendSv_ = false; }
    void clearSysTick() { pendSt_ = false; }
    void setActiveException(int exception) { activeException_ = exception; }
    int activeException() const { return activeException_; }

    enum Reg {
        kICTR, kACTLR, kSTCTRL, kSTRELOAD, kSTCURRENT, kSTCALIB, kCPUID, kICSR, kVTOR, kAIRCR,
        kSCR, kCCR, kSHPR1, kSHPR2, kSHPR3, kSHCSR, kCFSR, kHFSR, kDFSR, kMMFAR, kBFAR, kAFSR,
        kCPACR, kFPCCR, kFPCAR, kFPDSCR, kNumRegs
    };

private:
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value);

    Nvic &nvic_;
    RegFile regs_;
    bool resetRequested_ = false;
    bool pendSv_ = false;
    bool pendSt_ = false;
    int activeException_ = 0;
};

} // namespace chip
