// System control (0x400FE000): the clock tree (PIOSC, MOSC, PLL, RCC/RCC2 dividers), PLL lock
// timing, device identification, and the clock gating / software reset of the peripherals.
//
// Clock tree as modelled:
//   oscillator = MOSC 16 MHz crystal | PIOSC 16 MHz | PIOSC/4 | LFIOSC 30 kHz | 32.768 kHz (RCC2)
//   PLL        = 400 MHz from a 16 MHz input (a XTAL field naming another crystal scales it)
//   SYSCLK     = BYPASS ? oscillator / (USESYSDIV ? SYSDIV+1 : 1)
//              : RCC2.DIV400 ? 400 MHz / (SYSDIV2:SYSDIV2LSB + 1) : 200 MHz / (SYSDIV + 1)
// The PLL locks kPllLockPs after it is powered up or its input changes; RIS.PLLLRIS and
// PLLSTAT.LOCK then read 1. The main oscillator runs kMoscStartPs after MOSCDIS is cleared
// (RIS.MOSCPUPRIS then); until then it gives no clock, to the PLL or to the system. Every change
// of SYSCLK is pushed into the Clock.
//
// Bring-up rules reported as warnings (the part misbehaves rather than faults): RCC2 written
// right after an RCC write with no other system-control access between (the data sheet asks for
// one; this model sees only accesses to its own block, so it is stricter than the part, which
// would also count an access elsewhere); the main oscillator selected as the clock or the PLL
// input before it has powered up; the PLL bypass cleared before the PLL has locked (the core then
// runs from the oscillator until the lock, where the part would run from an unlocked PLL).
//
// Gating: RCGCx (and the legacy RCGC0/1/2, which mirror the same bits) enable a peripheral's
// clock; PRx reads 1 three system clocks later (the datasheet's "3 system clocks before any module
// register is accessed"); an access before that, or with the clock off, is a bus fault. A 1 written
// to an SRx bit puts the peripheral's model back to its reset state and holds it there until 0 is
// written.
#pragma once
#include <cstdint>

#include "bus.h"
#include "device.h"
#include "regfile.h"

namespace chip {

class Nvic;

class SysCtl : public Peripheral, public ClockGate {
public:
    // Peripheral groups as the RCGC/SR/PR register index: RCGC<group> is at 0x600 + 4 * group.
    enum Group { kTimer = 1, kGpio = 2, kHib = 5, kUart = 6, kUsb = 10, kNumGroups = 11 };
    static constexpr uint32_t kMoscHz = 16000000;  // the board's crystal
    static constexpr uint32_t kPioscHz = 16000000;
    static constexpr uint32_t kPllHz = 400000000;
    // Chosen: the PLL lock time is not in the data we have; 100 us is of the order of the parts of
    // this family and long enough that a driver which does not wait for the lock is caught.
    static constexpr uint64_t kPllLockPs = 100000000ull;      // 100 us
    static constexpr uint64_t kMoscStartPs = 100000000ull;    // MOSC power-up, same choice
    static constexpr uint32_t kReadyDelayCycles = 3;

    SysCtl(Clock &clock, Nvic &nvic, int irq);
    const char *name() const override { return "SYSCTL"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    bool peek(uint32_t offset, unsigned size, uint32_t &value) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    RegTable registers() const override { return regs_.table(); }
    uint64_t nextEventPs() const override;
    void advanceTo(uint64_t nowPs) override;

    // ClockGate, asked by the bus when the fast ready bit is clear.
    bool ready(int group, int bit) override;
    std::string describe(int group, int bit) const override;
    // The word the bus tests first for a gated region (PR<group>).
    const uint32_t *readyWord(int group) const { return &ready_[group]; }
    // Which model a reset bit puts back to reset.
    void bindReset(int group, int bit, Peripheral *model);

    uint32_t systemClockHz() const { return hz_; }
    // The board's crystal start-up (from clearing MOSCDIS); kNever: no working crystal.
    void setMoscStartPs(uint64_t ps) { moscStartPs_ = ps; }
    bool pllLocked() const { return pllLocked_; }
    uint32_t clockEnabled(int group) const { return rcgc_[group]; }

    enum Reg {
        kDID0, kDID1, kSRCR0, kSRCR1, kSRCR2, kRIS, kIMC, kMISC, kRCC, kRCC2, kRCGC0, kRCGC1,
        kRCGC2, kPLLFREQ0, kPLLFREQ1, kPLLSTAT, kSRTIMER, kSRGPIO, kSRHIB, kSRUART, kSRUSB,
        kRCGCTIMER, kRCGCGPIO, kRCGCHIB, kRCGCUART, kRCGCUSB, kPRTIMER, kPRGPIO, kPRHIB, kPRUART,
        kPRUSB, kNumRegs
    };

private:
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value);
    void setGates(int group, uint32_t bits);
    void setResets(int group, uint32_t bits);
    void writeLegacy(int which, bool reset, uint32_t value);
    uint32_t legacy(int which, bool reset) const;
    void refreshReady(int group);
    void reclock();     // recompute PLL state and SYSCLK after an RCC/RCC2 change
    void updateIrq();

    Clock &clock_;
    Nvic &nvic_;
    int irq_;
    RegFile regs_;
    uint32_t rcgc_[kNumGroups] = {};
    uint32_t sr_[kNumGroups] = {};
    uint32_t ready_[kNumGroups] = {};
    uint64_t readyAt_[kNumGroups][32] = {};
    Peripheral *resetTarget_[kNumGroups][32] = {};
    uint32_t hz_ = kPioscHz;
    bool pllLocked_ = false;
    uint64_t pllLockAtPs_ = kNever;
    uint32_t pllKey_ = 0; // power, source and crystal the running lock was started for
    uint64_t moscStartPs_ = kMoscStartPs;
    bool moscRunning_ = false;   // MOSCDIS clear: starting or running
    bool moscUp_ = false;        // powered up: usable as a clock
    uint64_t moscUpAtPs_ = kNever;
    bool rccJustWritten_ = false; // the last access to this block was an RCC write
    bool moscMisuse_ = false;     // reported, until the condition ends
    bool bypassMisuse_ = false;
};

} // namespace chip
