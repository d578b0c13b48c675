// UART (PL011-style) model: 16-byte FIFOs (1 deep with LCRH.FEN clear), FIFO-level, receive,
// receive-time-out, transmit and error interrupts, baud rate from IBRD/FBRD and the UART clock,
// byte timing, flags, overrun.
//
//   baud      = UARTclock / (16 * (IBRD + FBRD / 64))   (8 instead of 16 with CTL.HSE)
//   byte time = (1 start + WLEN data + parity + 1 or 2 stop) bits / baud
// IBRD/FBRD take effect at the next LCRH write (the three form one internal register).
// The transmitter shifts one byte at a time at that rate and hands it to the SerialPeer when its
// stop bit ends. lineReceive() delivers a byte that has just finished arriving on RX.
// Interrupt line to the NVIC = (RIS & IM) != 0.
//
// Rules of the part the model enforces (each misuse reported as a warning):
// - the line moves bits only through pins handed to the UART (GPIO port clocked, AFSEL, DEN and
//   the pin's PCTL function set): otherwise TX stays idle (the byte leaves the FIFO but reaches
//   no one) and RX hears nothing;
// - IBRD, FBRD, LCRH and CTL (beyond UARTEN/TXE/RXE going off) are not reprogrammed while
//   CTL.UARTEN is set; the write still takes effect here;
// - RSR.OE stays set from an overrun until RSR/ECR is written; FE/PE/BE describe the character
//   last read from DR;
// - the receive time-out shows in RIS only while IM.RTIM is set.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "clock.h"
#include "device.h"
#include "regfile.h"
#include "serial.h"

namespace chip {

class Nvic;

class Uart : public Peripheral {
public:
    static constexpr int kFifoDepth = 16;
    // A receiver samples the middle of each bit; beyond this rate mismatch the byte is taken
    // with a framing error.
    static constexpr double kBaudTolerance = 0.03;

    Uart(int index, Clock &clock, Nvic &nvic, int irq);
    const char *name() const override;
    uint32_t read(uint32_t offset, unsigned size) override;
    // DR shows the oldest received character (0 when empty) and stays in the FIFO.
    bool peek(uint32_t offset, unsigned size, uint32_t &value) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    RegTable registers() const override { return regs_.table(); }
    uint64_t nextEventPs() const override;
    void advanceTo(uint64_t nowPs) override;

    // Whether the RX (tx = false) or TX pin is handed to this UART; empty if it is, otherwise why
    // not. Without a check the pins are taken as connected.
    using PinCheck = std::function<std::string(bool tx)>;
    void setPinCheck(PinCheck check) { pinCheck_ = std::move(check); }

    void setPeer(SerialPeer *peer) { peer_ = peer; }
    SerialPeer *peer() const { return peer_; }
    // A byte sent by the far end at `baud` has just finished arriving. If the UART's own
    // programmed rate differs by more than the receiver's tolerance the byte is received corrupted
    // with a framing error; with the receiver disabled it is lost.
    void lineReceive(uint8_t byte, double baud);
    double baud() const;           // programmed rate at the current clock (0 if not configured)
    double byteTimeSeconds() const; // one frame (start + data + parity + stop bits)
    int frameBits() const;
    bool enabled() const;
    bool txIdle() const { return !shifting_ && txCount_ == 0; }
    int rxCount() const { return rxCount_; }
    int txCount() const { return txCount_; }
    int index() const { return index_; }
    int irq() const { return irq_; }
    uint32_t overruns() const { return overruns_; }
    uint32_t lostBytes() const { return lost_; }     // arrived with the receiver off
    uint32_t txDropped() const { return txDropped_; } // written with the TX FIFO full

    enum Reg {
        kDR, kRSR, kFR, kILPR, kIBRD, kFBRD, kLCRH, kCTL, kIFLS, kIM, kRIS, kMIS, kICR, kDMACTL,
        k9BITADDR, k9BITAMASK, kCC, kNumRegs
    };

private:
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value);
    int depth() const;
    int rxLevel() const;
    int txLevel() const;
    uint16_t sample(uint8_t byte, double senderBaud, double ownBaud) const;
    void startTx(uint64_t atPs);
    void updateIrq();
    bool pinReady(bool tx);
    void checkReprogram(int i, uint32_t v);

    int index_;
    Clock &clock_;
    Nvic &nvic_;
    int irq_;
    RegFile regs_;
    SerialPeer *peer_ = nullptr;
    uint32_t overruns_ = 0;
    uint32_t lost_ = 0;
    uint32_t txDropped_ = 0;

    uint16_t rx_[kFifoDepth] = {}; // data 7:0, FE 8, PE 9, BE 10, OE 11 as DR reads them
    int rxHead_ = 0;
    int rxCount_ = 0;
    uint8_t tx_[kFifoDepth] = {};
    int txHead_ = 0;
    int txCount_ = 0;
    bool shifting_ = false;
    uint8_t shiftByte_ = 0;
    double shiftBaud_ = 0.0;
    uint64_t shiftEndPs_ = kNever;
    uint64_t rtDeadlinePs_ = kNever;
    bool overrunPending_ = false;
    uint32_t ibrd_ = 0; // divisors in effect (latched at the last LCRH write)
    uint32_t fbrd_ = 0;
    PinCheck pinCheck_;
    std::string pinWhy_[2]; // RX, TX: the reason last reported (a new reason is reported again)
};

} // namespace chip
