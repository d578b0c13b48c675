// Hibernation module (0x400FC000), the real-time-clock part: RTCC seconds and the 15-bit RTCSS
// sub-seconds at 32.768 kHz derived from emulated time, RTCLD, RTCM0 match interrupt, CTL,
// IM/RIS/MIS/IC, RTCT, the battery-backed DATA words and the write-complete handshake.
//
// Write timing: every register write is synchronised to the 32.768 kHz domain. CTL.WRC reads 0
// from the write until kWriteCompletePs later (3 RTC clocks, ~92 us), then 1 again (RIS.WC is set
// then). A write made while WRC reads 0 is ignored by the part; here it is also reported as a
// warning and counted, because it is always a driver that forgot to wait.
//
// Bring-up: CLK32EN must be the first write; any other write before it is ignored (and reported).
// The crystal then needs crystalStartPs() before the hibernation clock runs, and WRC stays 0
// until it does (plus the write's own three RTC clocks), so a driver that gives up waiting early
// loses its next writes.
#pragma once
#include <cstdint>

#include "clock.h"
#include "device.h"
#include "regfile.h"

namespace chip {

class Nvic;

class Hibernate : public Peripheral {
public:
    static constexpr uint32_t kRtcHz = 32768;
    static constexpr uint64_t kWriteCompletePs = 3ull * kPsPerSecond / kRtcHz; // 91.55 us
    static constexpr int kDataWords = 16;
    // Chosen: the crystal's start-up time is not in the data we have; 32.768 kHz crystals take
    // from tens of ms to seconds. 50 ms by default catches a driver that waits only for the write
    // itself, while moving the images' start-up little; tests set slower crystals (kNever: the
    // oscillator never starts).
    static constexpr uint64_t kDefaultCrystalStartPs = 50ull * kPsPerSecond / 1000;

    Hibernate(Clock &clock, Nvic &nvic, int irq);
    const char *name() const override { return "HIB"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    RegTable registers() const override { return regs_.table(); }
    uint64_t nextEventPs() const override;
    void advanceTo(uint64_t nowPs) override;

    bool counting() const;
    uint32_t seconds() const;    // RTCC now
    uint32_t subSeconds() const; // RTCSSC now (0..32767)
    bool writeComplete() const { return clock_.nowPs() >= busyUntilPs_; }
    uint32_t ignoredWrites() const { return ignoredWrites_; }
    // Start-up time of the crystal from the CLK32EN write (takes effect at the next CLK32EN).
    void setCrystalStartPs(uint64_t ps) { crystalStartPs_ = ps; }
    uint64_t crystalStartPs() const { return crystalStartPs_; }
    bool oscillatorRunning() const;

    enum Reg {
        kRTCC, kRTCM0, kRTCLD, kCTL, kIM, kRIS, kMIS, kIC, kRTCT, kRTCSS, kDATA0,
        kNumRegs = kDATA0 + kDataWords
    };

private:
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value);
    uint64_t ticks() const; // 32.768 kHz ticks since the RTC origin
    void rebase();
    void scheduleMatch();
    void updateIrq();

    Clock &clock_;
    Nvic &nvic_;
    int irq_;
    RegFile regs_;
    // The RTC value is secondsBase_ + ticks since originPs_ while counting, frozen otherwise.
    uint64_t originPs_ = 0;
    uint32_t secondsBase_ = 0;
    uint64_t frozenTicks_ = 0;
    uint64_t busyUntilPs_ = 0;
    bool wcPending_ = false;
    uint64_t matchPs_ = kNever;
    uint32_t ignoredWrites_ = 0;
    uint64_t crystalStartPs_ = kDefaultCrystalStartPs;
    uint64_t oscRunsAtPs_ = kNever; // when the 32.768 kHz clock runs (kNever: CLK32EN clear)
};

} // namespace chip
