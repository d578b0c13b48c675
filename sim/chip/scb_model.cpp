#include "scb_model.h"

#include "nvic_model.h"

namespace chip {

namespace {

constexpr uint32_t kAircrKey = 0x05FAu;
constexpr uint32_t kAircrKeyRead = 0xFA05u;

// Offsets from 0xE000E000. Reset values from the Cortex-M4 documentation (CPUID r0p1,
// CCR.STKALIGN set, FPCCR ASPEN|LSPEN, SysTick CLKSOURCE = core clock).
const RegDef kScbRegs[] = {
    {0x004, "ICTR", 0x00000004, 0, 0}, // 5 x 32 interrupt lines
    {0x008, "ACTLR", 0, 0x00000307, 0x00000307},
    // Simplification: SysTick keeps its registers but does not count; nothing in the images uses
    // it, so enabling it is reported.
    {0x010, "STCTRL", 0x00000004, 0x00000007, 0x00000003},
    {0x014, "STRELOAD", 0, 0x00FFFFFF, 0},
    {0x018, "STCURRENT", 0, 0x00FFFFFF, 0},
    {0x01C, "STCALIB", 0, 0, 0},
    {0xD00, "CPUID", 0x410FC241, 0, 0},
    {0xD04, "ICSR", 0, 0, 0},      // write side handled by hand
    {0xD08, "VTOR", 0, 0xFFFFFF80, 0},
    {0xD0C, "AIRCR", 0xFA050000, 0, 0}, // write side handled by hand (VECTKEY)
    {0xD10, "SCR", 0, 0x00000016, 0x00000016},
    {0xD14, "CCR", 0x00000200, 0x0000031B, 0x0000010B},
    {0xD18, "SHPR1", 0, 0x00E0E0E0, 0},
    {0xD1C, "SHPR2", 0, 0xE0000000, 0},
    {0xD20, "SHPR3", 0, 0xE0E00000, 0},
    {0xD24, "SHCSR", 0, 0x00070000, 0},
    {0xD28, "CFSR", 0, 0, 0},      // write-one-to-clear, by hand
    {0xD2C, "HFSR", 0, 0, 0},      // write-one-to-clear, by hand
    {0xD30, "DFSR", 0, 0, 0},
    {0xD34, "MMFAR", 0, 0xFFFFFFFF, 0},
    {0xD38, "BFAR", 0, 0xFFFFFFFF, 0},
    {0xD3C, "AFSR", 0, 0, 0},
    {0xD88, "CPACR", 0, 0x00F00000, 0},
    {0xF34, "FPCCR", 0xC0000000, 0xC00001FB, 0},
    {0xF38, "FPCAR", 0, 0xFFFFFFF8, 0},
    {0xF3C, "FPDSCR", 0, 0x07C00000, 0},
};
static_assert(sizeof kScbRegs / sizeof kScbRegs[0] == Scb::kNumRegs, "table matches enum");

} // namespace

Scb::Scb(Nvic &nvic) : nvic_(nvic), regs_(kScbRegs, kNumRegs) {}

void Scb::reset() {
    regs_.reset();
    resetRequested_ = pendSv_ = pendSt_ = false;
    activeException_ = 0;
}

void Scb::setFaultStatus(uint32_t cfsrBits, uint32_t hfsrBits) {
    regs_[kCFSR] |= cfsrBits;
    regs_[kHFSR] |= hfsrBits;
}

void Scb::setFaultAddress(bool busFault, uint32_t addr) { regs_[busFault ? kBFAR : kMMFAR] = addr; }

uint32_t Scb::read(uint32_t offset, unsigned size) {
    if (Nvic::decodes(offset)) return nvic_.read(offset, size);
    return subwordRead(readWord(offset & ~3u), offset, size);
}

void Scb::write(uint32_t offset, uint32_t value, unsigned size) {
    if (Nvic::decodes(offset)) {
        nvic_.write(offset, value, size);
        return;
    }
    int i = regs_.find(offset & ~3u);
    uint32_t old = i >= 0 ? regs_[i] : 0;
    writeWord(offset & ~3u, subwordMerge(old, offset, value, size));
}

bool Scb::peek(uint32_t offset, unsigned size, uint32_t &value) {
    if (Nvic::decodes(offset)) return nvic_.peek(offset, size, value);
    return Peripheral::peek(offset, size, value);
}

uint32_t Scb::readWord(uint32_t offset) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, false, "unmodelled system control register");
        return 0;
    }
    if (i == kICSR) {
        int pend = nvic_.highestPending();
        uint32_t v = uint32_t(activeException_) & 0x1FFu;
        if (pend >= 0) v |= (uint32_t(pend) << 12) | (1u << 22);
        if (!nvic_.anyActive()) v |= 1u << 11; // RETTOBASE
        if (pendSt_) v |= 1u << 26;
        if (pendSv_) v |= 1u << 28;
        return v;
    }
    return regs_[i];
}

void Scb::writeWord(uint32_t offset, uint32_t v) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, true, "unmodelled system control register");
        return;
    }
    switch (i) {
    case kICSR:
        if (v & (1u << 31)) report(offset, true, "ICSR.NMIPENDSET: NMI not modelled");
        if (v & (1u << 28)) pendSv_ = true;
        if (v & (1u << 27)) pendSv_ = false;
        if (v & (1u << 26)) pendSt_ = true;
        if (v & (1u << 25)) pendSt_ = false;
        return;
    case kAIRCR:
        // A write without the key is ignored by the core; it is always a firmware mistake, so it is
        // reported as well.
        if ((v >> 16) != kAircrKey) {
            report(offset, true, "AIRCR write without VECTKEY 0x05FA (ignored)");
            return;
        }
        regs_[kAIRCR] = (kAircrKeyRead << 16) | (v & 0x700u);
        if (v & (1u << 2)) resetRequested_ = true;
        return;
    case kCFSR:
    case kHFSR:
        regs_[i] &= ~v;
        return;
    default:
        break;
    }
    if (regs_.def(i).writable == 0) {
        report(offset, true, std::string(regs_.def(i).name) + " is read-only");
        return;
    }
    if (uint32_t bad = regs_.store(i, v))
        report(offset, true, std::string(regs_.def(i).name) + ": unmodelled field set " + hex32(bad));
}

} // namespace chip
