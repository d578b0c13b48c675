#include "sysctl_model.h"

#include "nvic_model.h"

namespace chip {

namespace {

// RCC fields
constexpr uint32_t kRccMoscDis = 1u << 0;
constexpr uint32_t kRccBypass = 1u << 11;
constexpr uint32_t kRccPwrDn = 1u << 13;
constexpr uint32_t kRccUseSysDiv = 1u << 22;
// RCC2 fields
constexpr uint32_t kRcc2Bypass2 = 1u << 11;
constexpr uint32_t kRcc2PwrDn2 = 1u << 13;
constexpr uint32_t kRcc2Div400 = 1u << 30;
constexpr uint32_t kRcc2UseRcc2 = 1u << 31;
// RIS / IMC / MISC
constexpr uint32_t kRisPllL = 1u << 6;
constexpr uint32_t kRisMoscPup = 1u << 8;

// Bits each group has on this part (TIMER0-5, GPIOA-F, HIB, UART0-7, USB0).
constexpr uint32_t kGroupBits[SysCtl::kNumGroups] = {0, 0x3F, 0x3F, 0, 0, 0x1, 0xFF, 0, 0, 0, 0x1};
const char *const kGroupNames[SysCtl::kNumGroups] = {"",   "TIMER", "GPIO", "", "", "HIB",
                                                    "UART", "",     "",     "", "USB"};

// Reset values from the fact sheet: RCC 0x078E3AD1 (MOSCDIS, OSCSRC PIOSC, XTAL 0x0B, BYPASS,
// PWRDN, SYSDIV 0xF), RCC2 0x07C06810 (SYSDIV2 0x0F, LSB, USBPWRDN, PWRDN2, BYPASS2, OSCSRC2 PIOSC).
// DID1 is chosen for the LM4F120H5QR: PRTNO 0x04, 64 pins, LQFP, industrial, RoHS, qualified —
// the TM4C123GH6PM's 0x10A1606E with its own part number.
const RegDef kSysCtlRegs[] = {
    {0x000, "DID0", 0x10050101, 0, 0},
    {0x004, "DID1", 0x1004606E, 0, 0},
    {0x040, "SRCR0", 0, 0x13130048, 0},
    {0x044, "SRCR1", 0, 0x030F5337, 0},
    {0x048, "SRCR2", 0, 0x0001203F, 0},
    {0x050, "RIS", 0, 0, 0},
    {0x054, "IMC", 0, 0x000005C8, 0x00000488},
    {0x058, "MISC", 0, 0x000005C8, 0},
    {0x060, "RCC", 0x078E3AD1, 0x0FDE2FF1, 0}, // ACG, PWMDIV: no effect on anything modelled
    {0x070, "RCC2", 0x07C06810, 0xDFC06870, 0},
    {0x100, "RCGC0", 0, 0x13130F48, 0},
    {0x104, "RCGC1", 0, 0x030F5337, 0},
    {0x108, "RCGC2", 0, 0x0001203F, 0},
    {0x160, "PLLFREQ0", 0x00000032, 0, 0},
    {0x164, "PLLFREQ1", 0x00000001, 0, 0},
    {0x168, "PLLSTAT", 0, 0, 0},
    {0x504, "SRTIMER", 0, 0x3F, 0},
    {0x508, "SRGPIO", 0, 0x3F, 0},
    {0x514, "SRHIB", 0, 0x1, 0},
    {0x518, "SRUART", 0, 0xFF, 0},
    {0x528, "SRUSB", 0, 0x1, 0},
    {0x604, "RCGCTIMER", 0, 0x3F, 0},
    {0x608, "RCGCGPIO", 0, 0x3F, 0},
    {0x614, "RCGCHIB", 1, 0x1, 0}, // the hibernation module's clock is on out of reset
    {0x618, "RCGCUART", 0, 0xFF, 0},
    {0x628, "RCGCUSB", 0, 0x1, 0},
    {0xA04, "PRTIMER", 0, 0, 0},
    {0xA08, "PRGPIO", 0, 0, 0},
    {0xA14, "PRHIB", 1, 0, 0},
    {0xA18, "PRUART", 0, 0, 0},
    {0xA28, "PRUSB", 0, 0, 0},
};
static_assert(sizeof kSysCtlRegs / sizeof kSysCtlRegs[0] == SysCtl::kNumRegs, "table matches enum");

// Crystal frequency named by the XTAL field (RCC 10:6), in Hz; 0 for reserved codes.
uint32_t xtalHz(uint32_t code) {
    static const uint32_t table[32] = {
        0,        0,        0,        0,        0,        0,        4000000,  4096000,
        4915200,  5000000,  5120000,  6000000,  6144000,  7372800,  8000000,  8192000,
        10000000, 12000000, 12288000, 13560000, 14318180, 16000000, 16384000, 18000000,
        20000000, 24000000, 25000000, 0,        0,        0,        0,        0};
    return table[code & 31u];
}

// Legacy register bit -> (group, bit). RCGC0/SRCR0: HIB b6. RCGC1/SRCR1: UART0-2 b0-2,
// TIMER0-3 b16-19. RCGC2/SRCR2: GPIOA-F b0-5, USB0 b16.
struct LegacyMap {
    int which; // 0, 1, 2
    int legacyBit;
    int group;
    int bit;
};
const LegacyMap kLegacy[] = {
    {0, 6, SysCtl::kHib, 0},    {1, 0, SysCtl::kUart, 0},   {1, 1, SysCtl::kUart, 1},
    {1, 2, SysCtl::kUart, 2},   {1, 16, SysCtl::kTimer, 0}, {1, 17, SysCtl::kTimer, 1},
    {1, 18, SysCtl::kTimer, 2}, {1, 19, SysCtl::kTimer, 3}, {2, 0, SysCtl::kGpio, 0},
    {2, 1, SysCtl::kGpio, 1},   {2, 2, SysCtl::kGpio, 2},   {2, 3, SysCtl::kGpio, 3},
    {2, 4, SysCtl::kGpio, 4},   {2, 5, SysCtl::kGpio, 5},   {2, 16, SysCtl::kUsb, 0},
};

} // namespace

SysCtl::SysCtl(Clock &clock, Nvic &nvic, int irq)
    : clock_(clock), nvic_(nvic), irq_(irq), regs_(kSysCtlRegs, kNumRegs) {
    reset();
}

void SysCtl::reset() {
    regs_.reset();
    for (int g = 0; g < kNumGroups; ++g) {
        rcgc_[g] = sr_[g] = ready_[g] = 0;
        for (uint64_t &t : readyAt_[g]) t = 0;
    }
    rcgc_[kHib] = ready_[kHib] = 1;
    pllLocked_ = false;
    pllLockAtPs_ = kNever;
    pllKey_ = 0;
    moscRunning_ = false;
    moscUp_ = false;
    moscUpAtPs_ = kNever;
    rccJustWritten_ = false;
    moscMisuse_ = false;
    bypassMisuse_ = false;
    hz_ = kPioscHz;
    clock_.setHz(hz_);
    updateIrq();
}

void SysCtl::bindReset(int group, int bit, Peripheral *model) { resetTarget_[group][bit] = model; }

uint32_t SysCtl::read(uint32_t offset, unsigned size) {
    rccJustWritten_ = false;
    return subwordRead(readWord(offset & ~3u), offset, size);
}

// A debugger's read is no access between an RCC and an RCC2 write.
bool SysCtl::peek(uint32_t offset, unsigned size, uint32_t &value) {
    if (regs_.find(offset & ~3u) < 0) return false;
    value = subwordRead(readWord(offset & ~3u), offset, size);
    return true;
}

void SysCtl::write(uint32_t offset, uint32_t value, unsigned size) {
    const uint32_t word = offset & ~3u;
    if (word == 0x070 && rccJustWritten_)
        warn(word, true, "RCC2 written right after RCC (make another register access between the two)");
    uint32_t old = size < 4 ? readWord(word) : 0;
    writeWord(word, subwordMerge(old, offset, value, size));
    rccJustWritten_ = word == 0x060;
}

uint32_t SysCtl::readWord(uint32_t offset) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, false, "unmodelled register");
        return 0;
    }
    if (offset >= 0x500 && offset < 0x600) return sr_[(offset - 0x500) / 4];
    if (offset >= 0x600 && offset < 0x700) return rcgc_[(offset - 0x600) / 4];
    if (offset >= 0xA00 && offset < 0xB00) {
        int g = int((offset - 0xA00) / 4);
        refreshReady(g);
        return ready_[g];
    }
    switch (i) {
    case kRCGC0: return legacy(0, false);
    case kRCGC1: return legacy(1, false);
    case kRCGC2: return legacy(2, false);
    case kSRCR0: return legacy(0, true);
    case kSRCR1: return legacy(1, true);
    case kSRCR2: return legacy(2, true);
    case kMISC: return regs_[kRIS] & regs_[kIMC];
    case kPLLSTAT: return pllLocked_ ? 1u : 0u;
    default: return regs_[i];
    }
}

void SysCtl::writeWord(uint32_t offset, uint32_t v) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, true, "unmodelled register");
        return;
    }
    auto rep = [&](const std::string &what) { report(offset, true, what); };
    if (offset >= 0x500 && offset < 0x600) {
        setResets(int((offset - 0x500) / 4), v & regs_.def(i).writable);
        return;
    }
    if (offset >= 0x600 && offset < 0x700) {
        setGates(int((offset - 0x600) / 4), v & regs_.def(i).writable);
        return;
    }
    switch (i) {
    case kRCGC0: writeLegacy(0, false, v); return;
    case kRCGC1: writeLegacy(1, false, v); return;
    case kRCGC2: writeLegacy(2, false, v); return;
    case kSRCR0: writeLegacy(0, true, v); return;
    case kSRCR1: writeLegacy(1, true, v); return;
    case kSRCR2: writeLegacy(2, true, v); return;
    case kMISC: // write one to clear the raw status behind it
        regs_[kRIS] &= ~(v & regs_.def(kMISC).writable);
        updateIrq();
        return;
    case kIMC:
        storeChecked(regs_, i, v, rep);
        updateIrq();
        return;
    case kRCC:
    case kRCC2:
        storeChecked(regs_, i, v, rep);
        reclock();
        return;
    default:
        storeChecked(regs_, i, v, rep);
        return;
    }
}

uint32_t SysCtl::legacy(int which, bool reset) const {
    uint32_t v = regs_[(reset ? kSRCR0 : kRCGC0) + which];
    const uint32_t *src = reset ? sr_ : rcgc_;
    for (const LegacyMap &m : kLegacy) {
        if (m.which != which) continue;
        v &= ~(1u << m.legacyBit);
        if ((src[m.group] >> m.bit) & 1u) v |= 1u << m.legacyBit;
    }
    return v;
}

void SysCtl::writeLegacy(int which, bool reset, uint32_t v) {
    // Simplification: bits of peripherals this chip model does not have are stored and read back
    // but gate nothing.
    const int reg = (reset ? kSRCR0 : kRCGC0) + which;
    regs_[reg] = v & regs_.def(reg).writable;
    uint32_t next[kNumGroups];
    for (int g = 0; g < kNumGroups; ++g) next[g] = reset ? sr_[g] : rcgc_[g];
    for (const LegacyMap &m : kLegacy) {
        if (m.which != which) continue;
        if ((v >> m.legacyBit) & 1u)
            next[m.group] |= 1u << m.bit;
        else
            next[m.group] &= ~(1u << m.bit);
    }
    for (int g = 0; g < kNumGroups; ++g) {
        if (!kGroupBits[g]) continue;
        if (reset)
            setResets(g, next[g]);
        else
            setGates(g, next[g]);
    }
}

void SysCtl::setGates(int g, uint32_t bits) {
    bits &= kGroupBits[g];
    uint32_t rising = bits & ~rcgc_[g];
    for (int b = 0; b < 32; ++b)
        if ((rising >> b) & 1u) readyAt_[g][b] = clock_.cycles() + kReadyDelayCycles;
    rcgc_[g] = bits;
    ready_[g] &= bits; // a gate turned off is not ready at once
    refreshReady(g);
}

void SysCtl::setResets(int g, uint32_t bits) {
    bits &= kGroupBits[g];
    uint32_t rising = bits & ~sr_[g];
    sr_[g] = bits;
    for (int b = 0; b < 32; ++b) {
        if (!((rising >> b) & 1u)) continue;
        if (resetTarget_[g][b]) resetTarget_[g][b]->reset();
        readyAt_[g][b] = clock_.cycles() + kReadyDelayCycles;
    }
    ready_[g] &= ~bits;
    refreshReady(g);
}

void SysCtl::refreshReady(int g) {
    uint32_t pendingBits = rcgc_[g] & ~sr_[g] & ~ready_[g];
    while (pendingBits) {
        int b = __builtin_ctz(pendingBits);
        pendingBits &= pendingBits - 1;
        if (clock_.cycles() >= readyAt_[g][b]) ready_[g] |= 1u << b;
    }
}

bool SysCtl::ready(int group, int bit) {
    if (group < 0 || group >= kNumGroups) return false;
    refreshReady(group);
    return (ready_[group] >> bit) & 1u;
}

std::string SysCtl::describe(int group, int bit) const {
    std::string what = "RCGC" + std::string(kGroupNames[group]) + " bit " + std::to_string(bit);
    if (!((rcgc_[group] >> bit) & 1u)) return what + " clear";
    if ((sr_[group] >> bit) & 1u) return "held in reset by SR" + std::string(kGroupNames[group]);
    return what + " set less than " + std::to_string(kReadyDelayCycles) + " clocks ago";
}

void SysCtl::reclock() {
    const uint32_t rcc = regs_[kRCC];
    const uint32_t rcc2 = regs_[kRCC2];
    const bool use2 = rcc2 & kRcc2UseRcc2;
    const uint32_t src = use2 ? (rcc2 >> 4) & 7u : (rcc >> 4) & 3u;
    const bool bypass = use2 ? (rcc2 & kRcc2Bypass2) : (rcc & kRccBypass);
    const bool pwrdn = use2 ? (rcc2 & kRcc2PwrDn2) : (rcc & kRccPwrDn);
    const uint32_t xtal = (rcc >> 6) & 0x1Fu;
    const uint64_t now = clock_.nowPs();

    // Main oscillator: starts when MOSCDIS is cleared and is usable kMoscStartPs later
    // (RIS.MOSCPUPRIS).
    const bool moscOn = !(rcc & kRccMoscDis);
    if (moscOn && !moscRunning_) {
        moscRunning_ = true;
        moscUpAtPs_ = moscStartPs_ == kNever ? kNever : now + moscStartPs_;
        clock_.requestWake(moscUpAtPs_);
    } else if (!moscOn) {
        moscRunning_ = false;
        moscUp_ = false;
        moscUpAtPs_ = kNever;
    }
    // Selected while it is not running: as the system clock (bypassed) or as the PLL's input.
    const bool moscMisuse = src == 0 && !moscUp_ && (bypass || !pwrdn);
    if (moscMisuse && !moscMisuse_)
        warn(use2 ? 0x070 : 0x060, true,
             std::string("main oscillator selected before it has powered up (") +
                 (moscRunning_ ? "wait for RIS.MOSCPUPRIS after clearing MOSCDIS" : "MOSCDIS is set") + ")");
    moscMisuse_ = moscMisuse;

    // PLL input: the MOSC (the XTAL field tells the PLL which crystal to expect) or the PIOSC.
    uint64_t pllHz = 0;
    if (src == 0 && moscUp_ && xtalHz(xtal)) pllHz = uint64_t(kPllHz) * kMoscHz / xtalHz(xtal);
    else if (src == 1) pllHz = kPllHz;
    // Simplification: the PLL cannot run from PIOSC/4, the 30 kHz or the 32.768 kHz clock; it
    // stays unlocked there.
    const uint32_t key = pwrdn ? 0u : (1u | (src << 1) | (xtal << 4) | (moscUp_ ? 1u << 9 : 0u));
    if (key != pllKey_) {
        pllKey_ = key;
        pllLocked_ = false;
        if (key && pllHz) {
            pllLockAtPs_ = now + kPllLockPs;
            clock_.requestWake(pllLockAtPs_);
        } else {
            pllLockAtPs_ = kNever;
        }
    }

    uint64_t oscHz = 0;
    switch (src) {
    case 0: oscHz = moscUp_ ? kMoscHz : 0; break;
    case 1: oscHz = kPioscHz; break;
    case 2: oscHz = kPioscHz / 4; break;
    case 3: oscHz = 30000; break; // Simplification: LFIOSC at its nominal 30 kHz
    case 7: oscHz = 32768; break;
    default: report(use2 ? 0x070 : 0x060, true, "reserved oscillator source " + std::to_string(src)); break;
    }

    const bool bypassMisuse = !bypass && !pllLocked_;
    if (bypassMisuse && !bypassMisuse_)
        warn(use2 ? 0x070 : 0x060, true,
             std::string("PLL bypass cleared before the PLL has locked (wait for RIS.PLLLRIS);") +
                 " the core runs from the oscillator until it locks");
    bypassMisuse_ = bypassMisuse;

    uint64_t hz = 0;
    if (!bypass && pllLocked_ && pllHz) {
        if (use2 && (rcc2 & kRcc2Div400))
            hz = pllHz / (((rcc2 >> 22) & 0x7Fu) + 1u);
        else if (use2)
            hz = pllHz / 2 / (((rcc2 >> 23) & 0x3Fu) + 1u);
        else
            hz = pllHz / 2 / (((rcc >> 23) & 0xFu) + 1u);
    } else {
        // Bypass, or the PLL not locked yet. Simplification: until the lock the part runs from the
        // oscillator, so a driver that selects the PLL without waiting runs at the wrong speed.
        uint32_t div = 1;
        if (rcc & kRccUseSysDiv) div = use2 ? ((rcc2 >> 23) & 0x3Fu) + 1u : ((rcc >> 23) & 0xFu) + 1u;
        hz = oscHz / div;
    }
    // Simplification: a clock taken from a stopped oscillator keeps the previous frequency (the
    // part's clock-failure logic is not modelled).
    if (hz != 0 && hz != hz_) {
        hz_ = uint32_t(hz);
        clock_.setHz(hz_);
    }
}

uint64_t SysCtl::nextEventPs() const {
    uint64_t t = kNever;
    if (!pllLocked_ && pllLockAtPs_ < t) t = pllLockAtPs_;
    if (moscUpAtPs_ < t) t = moscUpAtPs_;
    return t;
}

void SysCtl::advanceTo(uint64_t nowPs) {
    if (moscUpAtPs_ <= nowPs) {
        moscUpAtPs_ = kNever;
        moscUp_ = true;
        regs_[kRIS] |= kRisMoscPup;
        updateIrq();
        reclock();
    }
    if (!pllLocked_ && pllLockAtPs_ <= nowPs) {
        pllLocked_ = true;
        pllLockAtPs_ = kNever;
        regs_[kRIS] |= kRisPllL;
        updateIrq();
        reclock();
    }
}

void SysCtl::updateIrq() { nvic_.setLine(irq_, (regs_[kRIS] & regs_[kIMC]) != 0); }

} // namespace chip
