#include "gptm_model.h"

#include "nvic_model.h"

namespace chip {

namespace {

constexpr uint32_t kCtlTaen = 1u << 0;
constexpr uint32_t kTamrCdir = 1u << 4;
constexpr uint32_t kIntTato = 1u << 0;

const char *const kNames[6] = {"TIMER0", "TIMER1", "TIMER2", "TIMER3", "TIMER4", "TIMER5"};

// TAILR, TAR and TAV reset to 0xFFFFFFFF (so do the B-side and prescaler snapshot registers'
// 16-bit halves on the part; only timer A's 32-bit path is modelled).
// Simplification: 16-bit split mode, the RTC mode, capture/PWM modes, match and wait-on-trigger
// are not modelled; timer B's registers are storage only.
const RegDef kGptmRegs[] = {
    {0x000, "CFG", 0, 0x7, 0x7},
    {0x004, "TAMR", 0, 0xFFF, 0xFEC}, // TAMR 1:0 and TACDIR b4 modelled
    {0x008, "TBMR", 0, 0xFFF, 0xFFF},
    {0x00C, "CTL", 0, 0x6F7F, 0x6D7C}, // TAEN, TASTALL modelled (no debugger halts here)
    {0x010, "SYNC", 0, 0xFFFFFF, 0xFFFFFF},
    {0x018, "IMR", 0, 0x10F1F, 0x10F1E},
    {0x01C, "RIS", 0, 0, 0},
    {0x020, "MIS", 0, 0, 0},
    {0x024, "ICR", 0, 0x10F1F, 0},
    {0x028, "TAILR", 0xFFFFFFFF, 0xFFFFFFFF, 0},
    {0x02C, "TBILR", 0xFFFF, 0xFFFFFFFF, 0},
    {0x030, "TAMATCHR", 0xFFFFFFFF, 0xFFFFFFFF, 0},
    {0x034, "TBMATCHR", 0xFFFF, 0xFFFFFFFF, 0},
    {0x038, "TAPR", 0, 0xFFFF, 0},
    {0x03C, "TBPR", 0, 0xFFFF, 0},
    {0x040, "TAPMR", 0, 0xFFFF, 0},
    {0x044, "TBPMR", 0, 0xFFFF, 0},
    {0x048, "TAR", 0xFFFFFFFF, 0, 0},
    {0x04C, "TBR", 0xFFFF, 0, 0},
    {0x050, "TAV", 0xFFFFFFFF, 0xFFFFFFFF, 0},
    {0x054, "TBV", 0xFFFF, 0xFFFFFFFF, 0},
    {0x058, "RTCPD", 0x7FFF, 0, 0},
    {0x05C, "TAPS", 0, 0, 0},
    {0x060, "TBPS", 0, 0, 0},
    {0x064, "TAPV", 0, 0, 0},
    {0x068, "TBPV", 0, 0, 0},
};
static_assert(sizeof kGptmRegs / sizeof kGptmRegs[0] == Gptm::kNumRegs, "table matches enum");

} // namespace

Gptm::Gptm(int index, Clock &clock, Nvic &nvic, int irqA)
    : index_(index), clock_(clock), nvic_(nvic), irq_(irqA), regs_(kGptmRegs, kNumRegs) {
    reset();
}

const char *Gptm::name() const { return kNames[index_ % 6]; }

void Gptm::reset() {
    regs_.reset();
    running_ = false;
    value_ = 0xFFFFFFFFu;
    timeoutCycle_ = UINT64_MAX;
    updateIrq();
}

bool Gptm::countsUp() const { return regs_[kTAMR] & kTamrCdir; }
bool Gptm::periodic() const { return (regs_[kTAMR] & 3u) == 2u; }

uint32_t Gptm::counter() const {
    if (!running_) return value_;
    uint64_t elapsed = clock_.cycles() - startCycle_;
    return countsUp() ? uint32_t(value_ + elapsed) : uint32_t(value_ - elapsed);
}

uint64_t Gptm::timeoutCycle() const { return running_ ? timeoutCycle_ : UINT64_MAX; }

void Gptm::schedule() {
    uint32_t ilr = regs_[kTAILR];
    uint64_t distance = countsUp() ? uint64_t(uint32_t(ilr - value_)) : uint64_t(value_);
    if (countsUp() && value_ == ilr) distance = 0;
    timeoutCycle_ = startCycle_ + distance;
    clock_.requestWake(clock_.psAfter(timeoutCycle_ - clock_.cycles()));
}

void Gptm::start() {
    uint32_t mode = regs_[kTAMR] & 3u;
    if (regs_[kCFG] != 0 || (mode != 1u && mode != 2u)) {
        report(0x00C, true, "timer enabled in a configuration other than 32-bit one-shot/periodic");
        return;
    }
    running_ = true;
    startCycle_ = clock_.cycles();
    schedule();
}

void Gptm::freeze() {
    if (!running_) return;
    value_ = counter();
    running_ = false;
    timeoutCycle_ = UINT64_MAX;
}

uint64_t Gptm::nextEventPs() const {
    if (!running_) return kNever;
    uint64_t now = clock_.cycles();
    if (timeoutCycle_ <= now) return clock_.nowPs();
    uint64_t ps = clock_.psAfter(timeoutCycle_ - now);
    return ps > clock_.nowPs() ? ps : clock_.nowPs() + 1;
}

void Gptm::advanceTo(uint64_t nowPs) {
    (void)nowPs;
    // Time-outs are decided in cycles; picosecond rounding may wake us a cycle early.
    while (running_ && clock_.cycles() >= timeoutCycle_) {
        regs_[kRIS] |= kIntTato;
        uint64_t at = timeoutCycle_;
        value_ = countsUp() ? 0u : regs_[kTAILR];
        if (periodic()) {
            startCycle_ = at;
            schedule();
            if (timeoutCycle_ == at) timeoutCycle_ = at + 1; // a 0 reload still takes one clock
        } else {
            running_ = false;
            timeoutCycle_ = UINT64_MAX;
            regs_[kCTL] &= ~kCtlTaen;
        }
        updateIrq();
    }
}

uint32_t Gptm::read(uint32_t offset, unsigned size) {
    return subwordRead(readWord(offset & ~3u), offset, size);
}

void Gptm::write(uint32_t offset, uint32_t value, unsigned size) {
    int i = regs_.find(offset & ~3u);
    uint32_t old = (i >= 0 && i != kICR) ? readWord(offset & ~3u) : 0;
    writeWord(offset & ~3u, subwordMerge(old, offset, value, size));
}

uint32_t Gptm::readWord(uint32_t offset) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, false, "unmodelled register");
        return 0;
    }
    switch (i) {
    case kTAR:
    case kTAV: return counter();
    case kMIS: return regs_[kRIS] & regs_[kIMR];
    case kICR: return 0;
    default: return regs_[i];
    }
}

void Gptm::writeWord(uint32_t offset, uint32_t v) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, true, "unmodelled register");
        return;
    }
    auto rep = [&](const std::string &what) { report(offset, true, what); };
    switch (i) {
    case kCTL: {
        bool was = regs_[kCTL] & kCtlTaen;
        storeChecked(regs_, i, v, rep);
        bool now = regs_[kCTL] & kCtlTaen;
        if (now && !was) {
            // Up-counting, the count starts from 0 at every enable (down-counting, from the
            // load value or where it was stopped).
            if (countsUp()) value_ = 0;
            start();
        }
        if (!now && was) freeze();
        return;
    }
    case kTAV:
        // Simplification: the value is loaded at once rather than on the next timer clock.
        value_ = v;
        if (running_) {
            startCycle_ = clock_.cycles();
            schedule();
        }
        return;
    case kTAILR:
        regs_[kTAILR] = v;
        // Down-counting, a new load value is also the counter's start while the timer is stopped.
        if (!countsUp() && !running_) value_ = v;
        if (running_) {
            value_ = counter();
            startCycle_ = clock_.cycles();
            schedule();
        }
        return;
    case kICR:
        regs_[kRIS] &= ~(v & regs_.def(kICR).writable);
        updateIrq();
        return;
    case kIMR:
        storeChecked(regs_, i, v, rep);
        updateIrq();
        return;
    case kTAMR:
        if (running_) freeze();
        storeChecked(regs_, i, v, rep);
        if (regs_[kCTL] & kCtlTaen) start();
        return;
    default:
        storeChecked(regs_, i, v, rep);
        return;
    }
}

void Gptm::updateIrq() {
    uint32_t mis = regs_[kRIS] & regs_[kIMR];
    nvic_.setLine(irq_, (mis & 0xFFu) != 0);
    nvic_.setLine(irq_ + 1, (mis & 0xFF00u) != 0); // timer B's line
}

} // namespace chip
