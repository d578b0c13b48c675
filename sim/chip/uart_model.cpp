#include "uart_model.h"

#include <cmath>

#include "nvic_model.h"

namespace chip {

namespace {

// FR
constexpr uint32_t kFrBusy = 1u << 3;
constexpr uint32_t kFrRxfe = 1u << 4;
constexpr uint32_t kFrTxff = 1u << 5;
constexpr uint32_t kFrRxff = 1u << 6;
constexpr uint32_t kFrTxfe = 1u << 7;
// LCRH
constexpr uint32_t kLcrhPen = 1u << 1;
constexpr uint32_t kLcrhStp2 = 1u << 3;
constexpr uint32_t kLcrhFen = 1u << 4;
// CTL
constexpr uint32_t kCtlUarten = 1u << 0;
constexpr uint32_t kCtlEot = 1u << 4;
constexpr uint32_t kCtlHse = 1u << 5;
constexpr uint32_t kCtlTxe = 1u << 8;
constexpr uint32_t kCtlRxe = 1u << 9;
// RIS / IM / MIS / ICR
constexpr uint32_t kIntRx = 1u << 4;
constexpr uint32_t kIntTx = 1u << 5;
constexpr uint32_t kIntRt = 1u << 6;
constexpr uint32_t kIntFe = 1u << 7;
constexpr uint32_t kIntOe = 1u << 10;
// DR status bits
constexpr uint16_t kDrFe = 1u << 8;
constexpr uint16_t kDrOe = 1u << 11;

constexpr uint32_t kPioscHz = 16000000;

const char *const kNames[8] = {"UART0", "UART1", "UART2", "UART3", "UART4", "UART5", "UART6", "UART7"};

// Reset values: FR 0x90 (both FIFOs empty), CTL 0x300 (TXE, RXE), IFLS 0x12 (both at 1/2).
const RegDef kUartRegs[] = {
    {0x000, "DR", 0, 0xFF, 0},
    {0x004, "RSR", 0, 0, 0}, // ECR on write: any write clears
    {0x018, "FR", 0x90, 0, 0},
    {0x020, "ILPR", 0, 0xFF, 0},
    {0x024, "IBRD", 0, 0xFFFF, 0},
    {0x028, "FBRD", 0, 0x3F, 0},
    {0x02C, "LCRH", 0, 0xFF, 0x01}, // Simplification: BRK (send break) not modelled
    // Simplification: IrDA (SIREN, SIRLP), smart card, loopback and RTS/CTS flow control are not
    // modelled.
    {0x030, "CTL", 0x300, 0xCBBF, 0xC88E},
    {0x034, "IFLS", 0x12, 0x3F, 0},
    {0x038, "IM", 0, 0x17F2, 0x1002}, // CTS and 9-bit interrupts not modelled
    {0x03C, "RIS", 0, 0, 0},
    {0x040, "MIS", 0, 0, 0},
    {0x044, "ICR", 0, 0x17F2, 0},
    {0x048, "DMACTL", 0, 0x7, 0x7},
    {0x0A4, "_9BITADDR", 0, 0x80FF, 0x8000},
    {0x0A8, "_9BITAMASK", 0xFF, 0xFF, 0},
    {0xFC8, "CC", 0, 0xF, 0},
};
static_assert(sizeof kUartRegs / sizeof kUartRegs[0] == Uart::kNumRegs, "table matches enum");

// IFLS codes 0..4 = 1/8, 1/4, 1/2, 3/4, 7/8 of the 16-entry FIFO.
constexpr int kLevels[8] = {2, 4, 8, 12, 14, 14, 14, 14};

} // namespace

Uart::Uart(int index, Clock &clock, Nvic &nvic, int irq)
    : index_(index), clock_(clock), nvic_(nvic), irq_(irq), regs_(kUartRegs, kNumRegs) {
    reset();
}

const char *Uart::name() const { return kNames[index_ & 7]; }

void Uart::reset() {
    regs_.reset();
    rxHead_ = rxCount_ = txHead_ = txCount_ = 0;
    shifting_ = false;
    shiftEndPs_ = rtDeadlinePs_ = kNever;
    overrunPending_ = false;
    ibrd_ = fbrd_ = 0;
    pinWhy_[0].clear();
    pinWhy_[1].clear();
    updateIrq();
}

bool Uart::pinReady(bool tx) {
    if (!pinCheck_) return true;
    std::string why = pinCheck_(tx);
    std::string &last = pinWhy_[tx ? 1 : 0];
    if (why.empty()) {
        last.clear();
        return true;
    }
    if (why != last) {
        last = why;
        warn(0x000, tx, std::string(tx ? "transmits" : "receives") + " while its " + (tx ? "TX" : "RX") +
                            " pin is not handed to it (" + why + "); the line stays idle");
    }
    return false;
}

// The part asks for the UART to be disabled while its line set-up changes.
void Uart::checkReprogram(int i, uint32_t v) {
    if (!(regs_[kCTL] & kCtlUarten)) return;
    if (i == kCTL) {
        constexpr uint32_t kEnableBits = kCtlUarten | kCtlTxe | kCtlRxe;
        if (!(v & kCtlUarten)) return; // disabling (possibly with other changes): allowed
        if (((v ^ regs_[kCTL]) & regs_.def(kCTL).writable & ~kEnableBits) == 0) return;
    } else if ((v & regs_.def(i).writable) == (regs_[i] & regs_.def(i).writable) && i != kLCRH) {
        return; // rewriting the same divisor changes nothing
    }
    warn(regs_.def(i).offset, true,
         std::string(regs_.def(i).name) + " reprogrammed while the UART is enabled (clear CTL.UARTEN first)");
}

bool Uart::enabled() const { return regs_[kCTL] & kCtlUarten; }

int Uart::depth() const { return (regs_[kLCRH] & kLcrhFen) ? kFifoDepth : 1; }
int Uart::rxLevel() const { return kLevels[(regs_[kIFLS] >> 3) & 7u]; }
int Uart::txLevel() const { return kLevels[regs_[kIFLS] & 7u]; }

double Uart::baud() const {
    uint32_t div64 = ibrd_ * 64u + fbrd_; // divisor in 1/64ths
    if (div64 == 0 || ibrd_ == 0) return 0.0;
    double uartHz = ((regs_[kCC] & 0xFu) == 5u) ? double(kPioscHz) : double(clock_.hz());
    double clkDiv = (regs_[kCTL] & kCtlHse) ? 8.0 : 16.0;
    return uartHz * 64.0 / (clkDiv * double(div64));
}

int Uart::frameBits() const {
    uint32_t lcrh = regs_[kLCRH];
    int wlen = 5 + int((lcrh >> 5) & 3u);
    return 1 + wlen + ((lcrh & kLcrhPen) ? 1 : 0) + ((lcrh & kLcrhStp2) ? 2 : 1);
}

double Uart::byteTimeSeconds() const {
    double b = baud();
    return b > 0.0 ? double(frameBits()) / b : 0.0;
}

uint32_t Uart::read(uint32_t offset, unsigned size) {
    return subwordRead(readWord(offset & ~3u), offset, size);
}

void Uart::write(uint32_t offset, uint32_t value, unsigned size) {
    int i = regs_.find(offset & ~3u);
    // DR, ECR and ICR act on the bits written; other registers merge a narrow write.
    uint32_t old = (i >= 0 && i != kDR && i != kRSR && i != kICR) ? regs_[i] : 0;
    writeWord(offset & ~3u, subwordMerge(old, offset, value, size));
}

bool Uart::peek(uint32_t offset, unsigned size, uint32_t &value) {
    if ((offset & ~3u) == regs_.def(kDR).offset) {
        value = subwordRead(rxCount_ ? rx_[rxHead_] : 0u, offset, size);
        return true;
    }
    return Peripheral::peek(offset, size, value);
}

uint32_t Uart::readWord(uint32_t offset) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, false, "unmodelled register");
        return 0;
    }
    switch (i) {
    case kDR: {
        // Simplification: reading an empty FIFO returns 0 (the part returns stale data).
        if (rxCount_ == 0) return 0;
        uint16_t v = rx_[rxHead_];
        rxHead_ = (rxHead_ + 1) % kFifoDepth;
        --rxCount_;
        // FE/PE/BE of the character just read; OE stays until RSR/ECR is written.
        regs_[kRSR] = (regs_[kRSR] & 0x8u) | ((v >> 8) & 0x7u);
        if (rxCount_ < rxLevel() || depth() == 1) regs_[kRIS] &= ~kIntRx;
        if (rxCount_ == 0) {
            regs_[kRIS] &= ~kIntRt;
            rtDeadlinePs_ = kNever;
        }
        updateIrq();
        return v;
    }
    case kFR: {
        uint32_t fr = 0;
        if (txCount_ == 0) fr |= kFrTxfe;
        if (txCount_ >= depth()) fr |= kFrTxff;
        if (rxCount_ == 0) fr |= kFrRxfe;
        if (rxCount_ >= depth()) fr |= kFrRxff;
        if (shifting_ || txCount_ > 0) fr |= kFrBusy;
        return fr;
    }
    case kMIS: return regs_[kRIS] & regs_[kIM];
    case kICR: return 0;
    default: return regs_[i];
    }
}

void Uart::writeWord(uint32_t offset, uint32_t v) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, true, "unmodelled register");
        return;
    }
    auto rep = [&](const std::string &what) { report(offset, true, what); };
    switch (i) {
    case kDR:
        if (txCount_ >= depth()) {
            ++txDropped_; // the part drops a character written to a full FIFO
            return;
        }
        tx_[(txHead_ + txCount_) % kFifoDepth] = uint8_t(v);
        ++txCount_;
        // Filling above the level clears a pending transmit interrupt (FIFO mode).
        if (depth() > 1 && txCount_ > txLevel() && !(regs_[kCTL] & kCtlEot)) regs_[kRIS] &= ~kIntTx;
        if (depth() == 1 && !(regs_[kCTL] & kCtlEot)) regs_[kRIS] &= ~kIntTx;
        if (regs_[kCTL] & kCtlEot) regs_[kRIS] &= ~kIntTx;
        startTx(clock_.nowPs());
        updateIrq();
        return;
    case kRSR:
        regs_[kRSR] = 0;
        return;
    case kIBRD:
    case kFBRD:
        checkReprogram(i, v);
        storeChecked(regs_, i, v, rep);
        return;
    case kLCRH:
        checkReprogram(i, v);
        storeChecked(regs_, i, v, rep);
        ibrd_ = regs_[kIBRD];
        fbrd_ = regs_[kFBRD];
        return;
    case kCTL:
        checkReprogram(i, v);
        storeChecked(regs_, i, v, rep);
        startTx(clock_.nowPs());
        return;
    case kIFLS:
        if (((v & 7u) > 4u) || (((v >> 3) & 7u) > 4u)) rep("IFLS: reserved FIFO level");
        storeChecked(regs_, i, v, rep);
        return;
    case kIM:
        storeChecked(regs_, i, v, rep);
        updateIrq();
        return;
    case kICR:
        regs_[kRIS] &= ~(v & regs_.def(kICR).writable);
        updateIrq();
        return;
    default:
        storeChecked(regs_, i, v, rep);
        return;
    }
}

void Uart::startTx(uint64_t atPs) {
    if (shifting_ || txCount_ == 0) return;
    uint32_t ctl = regs_[kCTL];
    if (!(ctl & kCtlUarten) || !(ctl & kCtlTxe)) return;
    double b = baud();
    if (b <= 0.0) return; // Simplification: with no divisor programmed nothing is sent
    int before = txCount_;
    shiftByte_ = tx_[txHead_];
    txHead_ = (txHead_ + 1) % kFifoDepth;
    --txCount_;
    shifting_ = true;
    shiftBaud_ = b;
    shiftEndPs_ = atPs + uint64_t(std::llround(double(frameBits()) * double(kPsPerSecond) / b));
    clock_.requestWake(shiftEndPs_);
    if (!(ctl & kCtlEot)) {
        // Transition-based: the FIFO passing down through the level (FIFO mode), or the holding
        // register emptying (character mode).
        bool fire = depth() > 1 ? (before > txLevel() && txCount_ <= txLevel()) : (txCount_ == 0);
        if (fire) regs_[kRIS] |= kIntTx;
    }
}

uint64_t Uart::nextEventPs() const {
    uint64_t t = shifting_ ? shiftEndPs_ : kNever;
    if (rtDeadlinePs_ < t) t = rtDeadlinePs_;
    return t;
}

void Uart::advanceTo(uint64_t nowPs) {
    bool changed = false;
    while (shifting_ && shiftEndPs_ <= nowPs) {
        uint64_t end = shiftEndPs_;
        uint8_t byte = shiftByte_;
        double b = shiftBaud_;
        shifting_ = false;
        shiftEndPs_ = kNever;
        startTx(end); // back to back: the next start bit follows this stop bit
        if (!shifting_ && txCount_ == 0 && (regs_[kCTL] & kCtlEot)) regs_[kRIS] |= kIntTx;
        changed = true;
        const bool onLine = pinReady(true);
        if (peer_ && onLine) peer_->lineByte(byte, b, end);
    }
    if (rtDeadlinePs_ <= nowPs) {
        rtDeadlinePs_ = kNever;
        // Shown in RIS only while RTIM is set (then it is also the interrupt).
        if (rxCount_ > 0 && (regs_[kIM] & kIntRt)) regs_[kRIS] |= kIntRt;
        changed = true;
    }
    if (changed) updateIrq();
}

// The receiver finds the start edge and samples the middle of each of its own bit periods in the
// sender's waveform (start 0, data LSB first, stop 1, idle 1).
uint16_t Uart::sample(uint8_t byte, double senderBaud, double ownBaud) const {
    const int dataBits = 5 + int((regs_[kLCRH] >> 5) & 3u);
    auto level = [&](double t) {
        int j = int(std::floor(t * senderBaud));
        if (j <= 0) return 0;
        if (j <= dataBits) return (byte >> (j - 1)) & 1;
        return 1;
    };
    uint16_t v = 0;
    for (int k = 1; k <= dataBits; ++k)
        if (level((k + 0.5) / ownBaud)) v |= uint16_t(1u << (k - 1));
    bool stopOk = level((dataBits + 1 + 0.5) / ownBaud) == 1;
    double mismatch = std::fabs(senderBaud / ownBaud - 1.0);
    // Simplification: beyond the tolerance the byte is always flagged, even when the samples
    // happen to land right; a sender much slower than the receiver still yields one character.
    if (!stopOk || mismatch > kBaudTolerance) v |= kDrFe;
    return v;
}

void Uart::lineReceive(uint8_t byte, double senderBaud) {
    uint32_t ctl = regs_[kCTL];
    double own = baud();
    if (!(ctl & kCtlUarten) || !(ctl & kCtlRxe) || own <= 0.0 || !pinReady(false)) {
        ++lost_;
        return;
    }
    uint16_t v = sample(byte, senderBaud, own);
    if (rxCount_ >= depth()) {
        // Overrun: the FIFO keeps its contents, the new character is lost.
        ++overruns_;
        overrunPending_ = true;
        regs_[kRSR] |= 0x8u;
        regs_[kRIS] |= kIntOe;
    } else {
        if (overrunPending_) v |= kDrOe;
        overrunPending_ = false;
        int before = rxCount_;
        rx_[(rxHead_ + rxCount_) % kFifoDepth] = v;
        ++rxCount_;
        bool fire = depth() > 1 ? (before < rxLevel() && rxCount_ >= rxLevel()) : true;
        if (fire) regs_[kRIS] |= kIntRx;
        if (v & kDrFe) regs_[kRIS] |= kIntFe;
    }
    double bitPeriods = (ctl & kCtlHse) ? 64.0 : 32.0;
    rtDeadlinePs_ = clock_.nowPs() + uint64_t(std::llround(bitPeriods * double(kPsPerSecond) / own));
    clock_.requestWake(rtDeadlinePs_);
    updateIrq();
}

void Uart::updateIrq() { nvic_.setLine(irq_, (regs_[kRIS] & regs_[kIM]) != 0); }

} // namespace chip
