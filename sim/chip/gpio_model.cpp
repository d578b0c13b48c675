#include "gpio_model.h"

#include "nvic_model.h"

namespace chip {

namespace {

// Reset values common to every port; the port-dependent ones (JTAG pins on port C, the locked
// NMI pins PD7 and PF0) are applied in reset(). DR2R resets to 0xFF, LOCK reads 1 (locked).
const RegDef kGpioRegs[] = {
    {0x400, "DIR", 0, 0xFF, 0},
    {0x404, "IS", 0, 0xFF, 0xFF}, // Simplification: level-sensitive pin interrupts not modelled
    {0x408, "IBE", 0, 0xFF, 0},
    {0x40C, "IEV", 0, 0xFF, 0},
    {0x410, "IM", 0, 0xFF, 0},
    {0x414, "RIS", 0, 0, 0},
    {0x418, "MIS", 0, 0, 0},
    {0x41C, "ICR", 0, 0xFF, 0},
    {0x420, "AFSEL", 0, 0xFF, 0},
    {0x500, "DR2R", 0xFF, 0xFF, 0},
    {0x504, "DR4R", 0, 0xFF, 0},
    {0x508, "DR8R", 0, 0xFF, 0},
    {0x50C, "ODR", 0, 0xFF, 0xFF}, // Simplification: open drain not modelled
    {0x510, "PUR", 0, 0xFF, 0},
    {0x514, "PDR", 0, 0xFF, 0},
    {0x518, "SLR", 0, 0xFF, 0},
    {0x51C, "DEN", 0, 0xFF, 0},
    {0x520, "LOCK", 1, 0, 0},
    {0x524, "CR", 0xFF, 0xFF, 0},
    {0x528, "AMSEL", 0, 0xFF, 0},
    {0x52C, "PCTL", 0, 0xFFFFFFFF, 0},
    {0x530, "ADCCTL", 0, 0xFF, 0xFF},
    {0x534, "DMACTL", 0, 0xFF, 0xFF},
};
static_assert(sizeof kGpioRegs / sizeof kGpioRegs[0] == Gpio::kNumRegs, "table matches enum");

} // namespace

Gpio::Gpio(int port, Clock &clock, Nvic &nvic, int irq)
    : port_(port), clock_(clock), nvic_(nvic), irq_(irq), regs_(kGpioRegs, kNumRegs) {
    reset();
}

void Gpio::reset() {
    uint8_t before = outputs();
    regs_.reset();
    switch (port_) {
    case 0: regs_[kPCTL] = 0x00222211; break;
    case 1: regs_[kPCTL] = 0x00003300; break;
    case 2: // PC3:0 are the JTAG/SWD pins: alternate function, digital, pulled up, not committable
        regs_[kAFSEL] = 0x0F;
        regs_[kDEN] = 0x0F;
        regs_[kPUR] = 0x0F;
        regs_[kPCTL] = 0x00001111;
        regs_[kCR] = 0xF0;
        break;
    case 3: regs_[kCR] = 0x7F; break; // PD7 (NMI) locked
    case 5: regs_[kCR] = 0xFE; break; // PF0 (NMI) locked
    default: break;
    }
    data_ = 0;
    unlocked_ = false;
    outputsChanged(before);
    updateIrq();
}

uint8_t Gpio::outputs() const {
    uint8_t out = uint8_t(regs_[kDIR] & regs_[kDEN] & ~regs_[kAFSEL]);
    return data_ & out;
}

uint8_t Gpio::pinLevels() const {
    uint8_t out = uint8_t(regs_[kDIR] & ~regs_[kAFSEL]);
    // Simplification: an undriven input reads its pull (pull-up 1, otherwise 0); a pin without
    // DEN reads 0.
    uint8_t in = uint8_t((inputs_ & driven_) | (regs_[kPUR] & ~driven_));
    return uint8_t(((data_ & out) | (in & ~out)) & regs_[kDEN]);
}

std::string Gpio::pinFunctionMissing(int pin, uint32_t pmc) const {
    const bool afsel = (regs_[kAFSEL] >> pin) & 1u;
    const bool den = (regs_[kDEN] >> pin) & 1u;
    const uint32_t fn = (regs_[kPCTL] >> (4 * pin)) & 0xFu;
    if (afsel && den && fn == pmc) return {}; // the common case: nothing to build
    std::string missing;
    auto add = [&](const std::string &what) { missing += (missing.empty() ? "" : ", ") + what; };
    if (!afsel) add("AFSEL bit " + std::to_string(pin) + " clear");
    if (!den) add("DEN bit " + std::to_string(pin) + " clear");
    if (fn != pmc) add("PCTL function " + std::to_string(fn) + " instead of " + std::to_string(pmc));
    if (!((regs_[kCR] >> pin) & 1u)) add("the pin is locked: GPIOCR bit clear");
    return std::string("P") + char('A' + port_) + std::to_string(pin) + ": " + missing;
}

void Gpio::setInput(int pin, bool level) {
    uint8_t before = pinLevels();
    uint8_t m = uint8_t(1u << pin);
    driven_ |= m;
    inputs_ = level ? uint8_t(inputs_ | m) : uint8_t(inputs_ & ~m);
    uint8_t after = pinLevels();
    uint8_t changed = uint8_t((before ^ after) & ~regs_[kDIR]);
    // Edge detection: IBE both edges, otherwise IEV 1 = rising, 0 = falling.
    uint8_t rising = changed & after, falling = changed & ~after;
    uint8_t hit = uint8_t((changed & regs_[kIBE]) | (rising & regs_[kIEV] & ~regs_[kIBE]) |
                          (falling & ~regs_[kIEV] & ~regs_[kIBE]));
    if (hit) {
        regs_[kRIS] |= hit;
        updateIrq();
    }
}

void Gpio::outputsChanged(uint8_t before) {
    uint8_t after = outputs();
    if (after != before && listener_) listener_(uint8_t(after ^ before), after, clock_.nowPs());
}

uint32_t Gpio::read(uint32_t offset, unsigned size) {
    if (offset < 0x400) return subwordRead(pinLevels() & ((offset >> 2) & 0xFFu), offset, size);
    return subwordRead(readWord(offset & ~3u), offset, size);
}

void Gpio::write(uint32_t offset, uint32_t value, unsigned size) {
    if (offset < 0x400) {
        uint8_t mask = uint8_t((offset >> 2) & 0xFFu);
        uint8_t v = uint8_t(subwordMerge(0, offset, value, size));
        uint8_t before = outputs();
        data_ = uint8_t((data_ & ~mask) | (v & mask));
        outputsChanged(before);
        return;
    }
    int i = regs_.find(offset & ~3u);
    uint32_t old = i >= 0 ? regs_[i] : 0;
    writeWord(offset & ~3u, subwordMerge(old, offset, value, size));
}

bool Gpio::peek(uint32_t offset, unsigned size, uint32_t &value) {
    if (offset < 0x400) {
        value = read(offset, size);
        return true;
    }
    return Peripheral::peek(offset, size, value);
}

uint32_t Gpio::readWord(uint32_t offset) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, false, "unmodelled register");
        return 0;
    }
    switch (i) {
    case kLOCK: return unlocked_ ? 0u : 1u;
    case kMIS: return regs_[kRIS] & regs_[kIM];
    case kICR: return 0;
    default: return regs_[i];
    }
}

void Gpio::writeWord(uint32_t offset, uint32_t v) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, true, "unmodelled register");
        return;
    }
    auto rep = [&](const std::string &what) { report(offset, true, what); };
    uint8_t before = outputs();
    switch (i) {
    case kLOCK:
        unlocked_ = (v == kUnlockKey); // any other value locks again
        return;
    case kCR:
        // Simplification: a write to CR while locked is ignored silently, as on the part.
        if (unlocked_) regs_[kCR] = v & 0xFFu;
        return;
    case kICR:
        regs_[kRIS] &= ~v;
        updateIrq();
        return;
    case kIM:
        storeChecked(regs_, i, v, rep);
        updateIrq();
        return;
    case kAFSEL:
    case kPUR:
    case kPDR:
    case kDEN: {
        // Pins whose commit bit is 0 keep these bits.
        uint32_t cr = regs_[kCR];
        uint32_t merged = (regs_[i] & ~cr) | (v & cr);
        storeChecked(regs_, i, merged, rep);
        if (i == kPUR) regs_[kPDR] &= ~(v & cr); // a pin has one pull at a time
        if (i == kPDR) regs_[kPUR] &= ~(v & cr);
        break;
    }
    default:
        storeChecked(regs_, i, v, rep);
        break;
    }
    outputsChanged(before);
}

void Gpio::updateIrq() { nvic_.setLine(irq_, (regs_[kRIS] & regs_[kIM]) != 0); }

} // namespace chip
