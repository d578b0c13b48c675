// General-purpose timer (16/32-bit block) in its 32-bit configuration, timer A: one-shot and
// periodic modes counting up or down with the system clock, time-out interrupt, TAILR/TAR/TAV.
//
// The counter is not ticked: while running it is computed from the system-clock cycle count, so
// a clock change between two reads is counted at the rate of each cycle. Up-counting starts from
// TAV (0 after a TAV write of 0) and times out on reaching TAILR; down-counting times out at 0.
// At a time-out the counter reloads (0 up, TAILR down); a one-shot timer then stops and clears
// CTL.TAEN, a periodic one runs on.
#pragma once
#include <cstdint>

#include "clock.h"
#include "device.h"
#include "regfile.h"

namespace chip {

class Nvic;

class Gptm : public Peripheral {
public:
    Gptm(int index, Clock &clock, Nvic &nvic, int irqA);
    const char *name() const override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    RegTable registers() const override { return regs_.table(); }
    uint64_t nextEventPs() const override;
    void advanceTo(uint64_t nowPs) override;

    bool running() const { return running_; }
    uint32_t counter() const;      // TAR/TAV now
    uint64_t timeoutCycle() const; // cycle count of the next time-out, or UINT64_MAX
    int index() const { return index_; }

    enum Reg {
        kCFG, kTAMR, kTBMR, kCTL, kSYNC, kIMR, kRIS, kMIS, kICR, kTAILR, kTBILR, kTAMATCHR,
        kTBMATCHR, kTAPR, kTBPR, kTAPMR, kTBPMR, kTAR, kTBR, kTAV, kTBV, kRTCPD, kTAPS, kTBPS,
        kTAPV, kTBPV, kNumRegs
    };

private:
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value);
    bool countsUp() const;
    bool periodic() const;
    void start();
    void freeze();   // fold the running count into the stored value and stop counting
    void schedule();
    void updateIrq();

    int index_;
    Clock &clock_;
    Nvic &nvic_;
    int irq_;
    RegFile regs_;
    bool running_ = false;
    uint32_t value_ = 0xFFFFFFFFu; // counter when stopped, or at startCycle_ when running
    uint64_t startCycle_ = 0;
    uint64_t timeoutCycle_ = UINT64_MAX;
};

} // namespace chip
