/*
 * Models a battery-backed seconds counter whose registers accept writes only under a clock-enable
 * and write-complete handshake. Nothing is ticked: the count is worked out on demand from stored
 * ticks plus the picoseconds elapsed since originPs_. An accepted write stores its value at once,
 * opens a busy window and recomputes the RTC match. Both outcomes are timed events that
 * nextEventPs() announces and advanceTo() turns into RIS bits, from which updateIrq() sets the
 * interrupt line. Software must set CTL.CLK32EN first and then wait for WRC before each further
 * write.
 */
#include "hib_model.h"

#include "nvic_model.h"

namespace chip {

namespace {

constexpr uint32_t kCtlRtcen = 1u << 0;
constexpr uint32_t kCtlClk32en = 1u << 6;
constexpr uint32_t kCtlWrc = 1u << 31;
constexpr uint32_t kIntRtcAlt0 = 1u << 0;
constexpr uint32_t kIntWc = 1u << 4;

// Word n sits at 0x030 + 4n, so HIB_DATA(15) lands at 0x06C.
#define HIB_DATA(n) {0x030 + 4 * (n), "DATA", 0, 0xFFFFFFFF, 0}

// CTL resets to 0x80002000: WRC set (no write in progress), VBATSEL 2.1 V.
// Simplification: hibernation itself (HIBREQ), wake pins, the battery monitor and the oscillator
// drive options are not modelled (OSCBYP does not shorten the start-up), and RTCT trimming is
// stored but not applied.
const RegDef kHibRegs[] = {
    {0x000, "RTCC", 0, 0, 0},
    {0x004, "RTCM0", 0xFFFFFFFF, 0xFFFFFFFF, 0},
    {0x00C, "RTCLD", 0, 0xFFFFFFFF, 0},
    {0x010, "CTL", 0x80002000, 0x000367DB, 0x00000402},
    {0x014, "IM", 0, 0x1D, 0x0C},
    {0x018, "RIS", 0, 0, 0},
    {0x01C, "MIS", 0, 0, 0},
    {0x020, "IC", 0, 0x1D, 0},
    {0x024, "RTCT", 0x7FFF, 0xFFFF, 0},
    {0x028, "RTCSS", 0, 0x7FFF0000, 0x7FFF0000},
    HIB_DATA(0), HIB_DATA(1), HIB_DATA(2), HIB_DATA(3), HIB_DATA(4), HIB_DATA(5),
    HIB_DATA(6), HIB_DATA(7), HIB_DATA(8), HIB_DATA(9), HIB_DATA(10), HIB_DATA(11),
    HIB_DATA(12), HIB_DATA(13), HIB_DATA(14), HIB_DATA(15),
};
#undef HIB_DATA
// Rows are indexed by the enum, so their order must match it too; this check compares only the
// count.
static_assert(sizeof kHibRegs / sizeof kHibRegs[0] == Hibernate::kNumRegs, "table matches enum");

} // namespace

Hibernate::Hibernate(Clock &clock, Nvic &nvic, int irq)
    : clock_(clock), nvic_(nvic), irq_(irq), regs_(kHibRegs, kNumRegs) {
    reset();
}

// A zero originPs_ is harmless here: RTCEN is clear after reset, so ticks() returns frozenTicks_
// until a CTL write rebases. crystalStartPs_ and ignoredWrites_ keep their values.
void Hibernate::reset() {
    regs_.reset();
    originPs_ = 0;
    secondsBase_ = 0;
    frozenTicks_ = 0;
    busyUntilPs_ = 0;
    wcPending_ = false;
    matchPs_ = kNever;
    oscRunsAtPs_ = kNever;
    updateIrq();
}

bool Hibernate::oscillatorRunning() const { return clock_.nowPs() >= oscRunsAtPs_; }

bool Hibernate::counting() const {
    // RTCEN cannot be written before the oscillator runs (WRC is 0 until then).
    return (regs_[kCTL] & (kCtlRtcen | kCtlClk32en)) == (kCtlRtcen | kCtlClk32en);
}

uint64_t Hibernate::ticks() const {
    if (!counting()) return frozenTicks_;
    // The product needs 128 bits: at 32768 Hz it would pass 64 bits after about 563 s of counting.
    unsigned __int128 dt = clock_.nowPs() - originPs_;
    return frozenTicks_ + uint64_t(dt * kRtcHz / kPsPerSecond);
}

uint32_t Hibernate::seconds() const { return secondsBase_ + uint32_t(ticks() / kRtcHz); }
uint32_t Hibernate::subSeconds() const { return uint32_t(ticks() % kRtcHz); }

void Hibernate::rebase() {
    // Called before CTL changes whether the clock counts: fold the ticks counted so far.
    frozenTicks_ = ticks();
    originPs_ = clock_.nowPs();
}

void Hibernate::scheduleMatch() {
    // Cleared first, so that every early return below also cancels a match scheduled earlier.
    matchPs_ = kNever;
    if (!counting() || !(regs_[kIM] & kIntRtcAlt0)) return;
    uint32_t now = seconds();
    uint32_t match = regs_[kRTCM0];
    if (match <= now) return; // Simplification: the match fires only on a future seconds value
    // Time at which ticks() reaches (match - secondsBase_) * 32768.
    uint64_t targetTicks = uint64_t(match - secondsBase_) * kRtcHz;
    uint64_t more = targetTicks - frozenTicks_;
    // Rounds up because ticks() rounds down: one tick is 30517578.125 ps, and waking at 30517578
    // would still read 0 ticks. From 0 ticks, a match 2 s ahead gives 65536 ticks, or 2e12 ps
    // after originPs_.
    unsigned __int128 ps = (unsigned __int128)more * kPsPerSecond + kRtcHz - 1;
    matchPs_ = originPs_ + uint64_t(ps / kRtcHz);
    clock_.requestWake(matchPs_);
}

uint64_t Hibernate::nextEventPs() const {
    uint64_t t = wcPending_ ? busyUntilPs_ : kNever;
    return matchPs_ < t ? matchPs_ : t;
}

void Hibernate::advanceTo(uint64_t nowPs) {
    bool changed = false;
    if (wcPending_ && busyUntilPs_ <= nowPs) {
        // Each event is disarmed as it fires; otherwise nextEventPs() would go on returning a time
        // already past.
        wcPending_ = false;
        regs_[kRIS] |= kIntWc;
        changed = true;
    }
    if (matchPs_ <= nowPs) {
        matchPs_ = kNever;
        regs_[kRIS] |= kIntRtcAlt0;
        changed = true;
    }
    if (changed) updateIrq();
}

uint32_t Hibernate::read(uint32_t offset, unsigned size) {
    return subwordRead(readWord(offset & ~3u), offset, size);
}

void Hibernate::write(uint32_t offset, uint32_t value, unsigned size) {
    int i = regs_.find(offset & ~3u);
    // A narrow write is merged into the live value. IC starts from 0, so bytes that were not
    // written clear nothing.
    uint32_t old = (i >= 0 && i != kIC) ? readWord(offset & ~3u) : 0;
    writeWord(offset & ~3u, subwordMerge(old, offset, value, size));
}

uint32_t Hibernate::readWord(uint32_t offset) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, false, "unmodelled register");
        return 0;
    }
    switch (i) {
    case kRTCC: return seconds();
    case kRTCLD: return seconds(); // Simplification: reads back the running count
    // WRC is computed at each read; the stored bit is ignored.
    case kCTL: return (regs_[kCTL] & ~kCtlWrc) | (writeComplete() ? kCtlWrc : 0u);
    case kRTCSS: return (regs_[kRTCSS] & 0x7FFF0000u) | subSeconds();
    case kMIS: return regs_[kRIS] & regs_[kIM];
    case kIC: return 0;
    default: return regs_[i];
    }
}

void Hibernate::writeWord(uint32_t offset, uint32_t v) {
    int i = regs_.find(offset);
    if (i < 0) {
        report(offset, true, "unmodelled register");
        return;
    }
    if (regs_.def(i).writable == 0) {
        report(offset, true, std::string(regs_.def(i).name) + " is read-only");
        return;
    }
    const bool enablesClock = i == kCTL && (v & kCtlClk32en) && !(regs_[kCTL] & kCtlClk32en);
    // With the clock off, the one write let through is the CTL write that sets CLK32EN.
    if (!(regs_[kCTL] & kCtlClk32en) && !enablesClock) {
        ++ignoredWrites_;
        warn(offset, true,
             std::string(regs_.def(i).name) + " written before CTL.CLK32EN (write ignored; enable the clock first)");
        return;
    }
    if (!writeComplete()) {
        ++ignoredWrites_;
        warn(offset, true,
             std::string(regs_.def(i).name) + " written while CTL.WRC = 0 (write ignored; wait for WRC" +
                 (oscillatorRunning() ? ")" : ": the 32.768 kHz oscillator has not started yet)"));
        return;
    }
    uint64_t from = clock_.nowPs();
    if (enablesClock) {
        // The write completes only once the crystal runs.
        oscRunsAtPs_ = crystalStartPs_ == kNever ? kNever : from + crystalStartPs_;
        from = oscRunsAtPs_;
    } else if (i == kCTL && !(v & kCtlClk32en)) {
        oscRunsAtPs_ = kNever;
    }
    // kNever is tested before adding, since the sum would wrap to a small time and end the wait at
    // once. A crystal that never starts thus leaves the write incomplete and raises no WC event.
    busyUntilPs_ = from == kNever ? kNever : from + kWriteCompletePs;
    wcPending_ = busyUntilPs_ != kNever;
    clock_.requestWake(busyUntilPs_);
    auto rep = [&](const std::string &what) { report(offset, true, what); };
    switch (i) {
    case kRTCLD:
        // Loads the seconds and clears the sub-seconds.
        secondsBase_ = v;
        frozenTicks_ = 0;
        originPs_ = clock_.nowPs();
        regs_[kRTCLD] = v;
        break;
    case kCTL: {
        // Must precede the store, because ticks() looks at the old CTL. Were RTCEN stored first,
        // enabling the counter 5 s after reset would add 163840 ticks that were never counted.
        rebase();
        storeChecked(regs_, i, v & ~kCtlWrc, rep);
        break;
    }
    case kIC:
        regs_[kRIS] &= ~(v & regs_.def(kIC).writable);
        break;
    default:
        storeChecked(regs_, i, v, rep);
        break;
    }
    // Runs after the store, as a new RTCLD, RTCM0, CTL or IM value can each move or cancel the
    // match.
    scheduleMatch();
    updateIrq();
}

void Hibernate::updateIrq() { nvic_.setLine(irq_, (regs_[kRIS] & regs_[kIM]) != 0); }

} // namespace chip
