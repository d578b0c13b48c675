// Hibernation module real-time clock. The firmware relies on: the 32.768 kHz clock running
// (CLK32EN), a seconds counter that can be loaded (RTCLD) and read (RTCC), and the 15-bit
// sub-second count (RTCSS.RTCSSC, 1/32768 s) for time stamps.
//
// Write rule (datasheet 7.3.1): HIBCTL.WRC clears on every write to a hibernation register and
// sets again when the write has completed (about 3 RTC clocks, 92 us); a write made while WRC is 0
// is ignored and a read right after a write may see the old value. So every write here waits for
// WRC before and after; reads do not wait. The module's clock gate (RCGCHIB) is on at reset.
// Bring-up: CLK32EN first (before any other access), then the crystal's start-up: the module runs
// from the 32.768 kHz clock, so WRC does not come back until the crystal oscillates, which can
// take a second or more; only then RTCEN and RTCLD.
#include "hibernate.h"

#include "hw_access.h"
#include "hw_hibernate.h"
#include "hw_memmap.h"
#include "hw_poll.h"

using platform::pollUntil;

namespace {

// 3 RTC clocks are 92 us; 2048 polls of 30 cycles are 3.8 ms at 16 MHz, 0.77 ms at 80 MHz.
constexpr uint32_t kWrcPolls = 2048;
// The crystal's start-up time is not given for this part; crystals of this kind take up to a few
// seconds on a bad day, so the first write-complete is waited for up to 3 s.
constexpr uint32_t kCrystalStartMs = 3000;

bool writeComplete() { return (hwRead32(HIB_BASE + HIB_O_CTL) & HIB_CTL_WRC) != 0; }

bool waitWriteComplete() { return pollUntil(writeComplete, kWrcPolls); }

// A write the module would ignore (WRC still 0) is not made; false when it was not.
bool hibWrite(uint32_t offset, uint32_t value) {
    if (!waitWriteComplete()) return false;
    hwWrite32(HIB_BASE + offset, value);
    return waitWriteComplete();
}

// Read-modify-write of CTL. Every write above ends with WRC set, so the read is current. WRC
// itself is read-only; writing it back is harmless.
bool ctlUpdate(uint32_t set, uint32_t clear) {
    if (!waitWriteComplete()) return false;
    return hibWrite(HIB_O_CTL, (hwRead32(HIB_BASE + HIB_O_CTL) & ~clear) | set);
}

} // namespace

// Starts the 32.768 kHz oscillator and waits, polling every 100 us at `clockHz` (the system
// clock), for the write-complete that shows the crystal runs.
bool HibernateEnableExpClk(uint32_t clockHz) {
    if (!waitWriteComplete()) return false;
    hwWrite32(HIB_BASE + HIB_O_CTL, hwRead32(HIB_BASE + HIB_O_CTL) | HIB_CTL_CLK32EN);
    return pollUntil(writeComplete, platform::pollsIn(kCrystalStartMs), platform::pollLoopsPer100us(clockHz));
}

bool HibernateClockEnabled(void) { return (hwRead32(HIB_BASE + HIB_O_CTL) & HIB_CTL_CLK32EN) != 0; }

bool HibernateClockRunning(void) { return HibernateClockEnabled() && writeComplete(); }

// HIBERNATE_CLOCK_SEL_RAW: count the raw 32.768 kHz input (CLK32EN). This part has no other
// input (the 4.194304 MHz / 128 option of older hibernation modules), so any other value is ignored.
bool HibernateClockSelect(uint32_t clockInput) {
    return clockInput != HIBERNATE_CLOCK_SEL_RAW || ctlUpdate(HIB_CTL_CLK32EN, 0);
}

bool HibernateRTCEnable(void) { return ctlUpdate(HIB_CTL_RTCEN, 0); }
bool HibernateRTCDisable(void) { return ctlUpdate(0, HIB_CTL_RTCEN); }

// Loads the seconds counter; the load also clears the sub-second count.
bool HibernateRTCSet(uint32_t seconds) { return hibWrite(HIB_O_RTCLD, seconds); }

uint32_t HibernateRTCGet(void) { return hwRead32(HIB_BASE + HIB_O_RTCC); }

uint32_t HibernateRTCSSGet(void) { return hwRead32(HIB_BASE + HIB_O_RTCSS) & HIB_RTCSS_RTCSSC; }
