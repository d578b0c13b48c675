// System control. The firmware relies on: SysCtlClockSet(0xC1000540) leaving the core at 80 MHz
// from the 16 MHz crystal through the PLL, SysCtlClockGet() reporting the clock the registers
// select, peripheral clocks that are usable when SysCtlPeripheralEnable returns, and SysCtlDelay
// costing 3 cycles per count.
//
// Clock tree (datasheet 5.2.5): oscillator (MOSC crystal, PIOSC 16 MHz, PIOSC/4, LFIOSC 30 kHz,
// RCC2 only: 32.768 kHz) -> PLL (VCO 400 MHz for every supported crystal, the hardware derives
// MINT/N from RCC.XTAL) -> system divider. With RCC2.DIV400 the 7-bit divisor v = SYSDIV2:LSB
// divides the 400 MHz directly: SYSCLK = 400 MHz / (v + 1), v = 4 gives 80 MHz. Without DIV400 the
// PLL output is halved first: SYSCLK = 200 MHz / (SYSDIV + 1). Bypassed, the oscillator feeds the
// divider, which is used only when RCC.USESYSDIV is set.
#include "sysctl.h"

#include "hw_access.h"
#include "hw_memmap.h"
#include "hw_poll.h"
#include "hw_sysctl.h"

using platform::pollUntil;
using platform::regClear;
using platform::regSet;

namespace {

// Configuration word fields not named in sysctl.h (the rest map 1:1 onto RCC/RCC2 bits).
constexpr uint32_t kCfgUseRcc2 = 0x80000000u;
constexpr uint32_t kCfgRcc2Div = SYSCTL_RCC2_DIV400 | SYSCTL_RCC2_SYSDIV2 | SYSCTL_RCC2_SYSDIV2LSB;
constexpr uint32_t kCfgRccDiv = SYSCTL_RCC_SYSDIV | SYSCTL_RCC_USESYSDIV;
constexpr uint32_t kCfgOsc = SYSCTL_RCC_XTAL | SYSCTL_RCC_OSCSRC | SYSCTL_RCC_MOSCDIS;
static_assert(SYSCTL_RCC_OSCSRC == 0x30u && (SYSCTL_RCC2_OSCSRC2 & SYSCTL_RCC_OSCSRC) == 0x30u,
              "the 2-bit OSCSRC of the configuration word sits in the low bits of OSCSRC2");
static_assert((SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN) == 0xC1000540u,
              "the firmware's clock word");

constexpr uint32_t kPllVcoHz = 400000000u;
constexpr uint32_t kPioscHz = 16000000u;
constexpr uint32_t kLfioscHz = 30000u;  // nominal; the part allows +-50 %
constexpr uint32_t kHibOscHz = 32768u;

// PLL lock time is not given for this part; 65536 polls of 30 cycles is 123 ms at 16 MHz, far
// beyond any lock. If the PLL never locks the tree stays bypassed and SysCtlClockGet says so.
constexpr uint32_t kPllLockPolls = 65536;
// The main oscillator's power-up time is not given for this part; a 16 MHz crystal starts within
// a few ms. 250 ms is far beyond that; a board without a working crystal falls back to the PIOSC.
constexpr uint32_t kMoscStartMs = 250;
// PRn follows RCGCn within a few clocks; the bound only keeps a broken part from hanging us.
constexpr uint32_t kReadyPolls = 256;

// Crystal frequencies for RCC.XTAL values 0x06 (4 MHz) to 0x1A (25 MHz), Hz.
constexpr uint32_t kXtalFirst = 0x06;
constexpr uint32_t kXtalHz[] = {
    4000000,  4096000,  4915200,  5000000,  5120000,  6000000,  6144000,
    7372800,  8000000,  8192000,  10000000, 12000000, 12288000, 13560000,
    14318180, 16000000, 16384000, 18000000, 20000000, 24000000, 25000000,
};
static_assert(sizeof(kXtalHz) / sizeof(kXtalHz[0]) == 0x1A - kXtalFirst + 1, "XTAL 0x06..0x1A");
static_assert(kXtalHz[(SYSCTL_RCC_XTAL_16MHZ >> SYSCTL_RCC_XTAL_S) - kXtalFirst] == 16000000u,
              "XTAL 0x15 is 16 MHz");

inline uint32_t rd(uint32_t off) { return hwRead32(SYSCTL_BASE + off); }
inline void wr(uint32_t off, uint32_t v) { hwWrite32(SYSCTL_BASE + off, v); }

// Clears MOSCDIS if set; the power-up flag is cleared first, so RIS.MOSCPUPRIS then tells of this
// start and not of an earlier one.
inline void moscStart(uint32_t &rcc) {
    if (!(rcc & SYSCTL_RCC_MOSCDIS)) return;
    wr(SYSCTL_O_MISC, SYSCTL_MISC_MOSCPUPMIS);
    rcc &= ~SYSCTL_RCC_MOSCDIS;
    wr(SYSCTL_O_RCC, rcc);
}

// The data sheet: when RCC is written again, another register access must come between the RCC
// write and the next RCC2 write.
inline void writeRcc2AfterRcc(uint32_t v) {
    (void)rd(SYSCTL_O_RCC2);
    wr(SYSCTL_O_RCC2, v);
}

bool pllLocked() {
    return (rd(SYSCTL_O_RIS) & SYSCTL_RIS_PLLLRIS) != 0 ||
           (rd(SYSCTL_O_PLLSTAT) & SYSCTL_PLLSTAT_LOCK) != 0;
}

uint32_t oscillatorHz(uint32_t rcc, uint32_t src) {
    switch (src) {
    case 0: {
        uint32_t x = (rcc & SYSCTL_RCC_XTAL) >> SYSCTL_RCC_XTAL_S;
        return (x >= kXtalFirst && x - kXtalFirst < sizeof(kXtalHz) / sizeof(kXtalHz[0]))
                   ? kXtalHz[x - kXtalFirst]
                   : 0;
    }
    case 1: return kPioscHz;
    case 2: return kPioscHz / 4;
    case 3: return kLfioscHz;
    case 7: return kHibOscHz;
    default: return 0;
    }
}

// Peripheral identifier (group << 8) | instance -> the group's register in a bank and the bit.
inline uint32_t bankReg(uint32_t bankOffset, uint32_t peripheral) {
    return SYSCTL_BASE + bankOffset + 4u * ((peripheral >> 8) & 0xFFu);
}
inline uint32_t instanceBit(uint32_t peripheral) { return 1u << (peripheral & 0x1Fu); }

} // namespace

// Bring-up order (datasheet 5.3): 1. bypass the PLL (and hand control to RCC2 when asked),
// 2. when the crystal is to be the source: clear MOSCDIS alone and wait for it to power up
// (RIS.MOSCPUPRIS), 3. crystal value, oscillator source and PLL power, 4. system divider, 5. wait
// for PLL lock, 6. take the PLL out of bypass. The core runs from the oscillator until step 6.
// Every RCC2 write that follows an RCC write is preceded by another register access (a read of
// RCC2), as the data sheet asks.
//
// A crystal that does not power up within 250 ms is switched off again and the PIOSC takes its
// place (the same frequency through the PLL, at the PIOSC's accuracy); SysCtlClockSet then
// returns false. A PLL that does not lock leaves the tree bypassed (false too); SysCtlClockGet
// always reports the clock the registers select.
bool SysCtlClockSet(uint32_t config) {
    const bool useRcc2 = (config & kCfgUseRcc2) != 0;
    const bool usePll = (config & SYSCTL_USE_OSC) == 0;
    bool ok = true;
    uint32_t rcc = rd(SYSCTL_O_RCC);

    rcc = (rcc | SYSCTL_RCC_BYPASS) & ~SYSCTL_RCC_USESYSDIV;
    wr(SYSCTL_O_RCC, rcc);
    uint32_t rcc2 = rd(SYSCTL_O_RCC2) | SYSCTL_RCC2_BYPASS2;
    rcc2 = useRcc2 ? (rcc2 | SYSCTL_RCC2_USERCC2) : (rcc2 & ~SYSCTL_RCC2_USERCC2);
    wr(SYSCTL_O_RCC2, rcc2);

    uint32_t osc = config & kCfgOsc;
    const bool crystalSource = (osc & SYSCTL_RCC_OSCSRC) == SYSCTL_OSC_MAIN && !(osc & SYSCTL_RCC_MOSCDIS);
    if (crystalSource) {
        // Started here, or by an earlier call (whose start cleared the flag first, so a set
        // flag always means the oscillator as it runs now).
        moscStart(rcc);
        const bool up = pollUntil([] { return (rd(SYSCTL_O_RIS) & SYSCTL_RIS_MOSCPUPRIS) != 0; },
                                  platform::pollsIn(kMoscStartMs),
                                  platform::pollLoopsPer100us(SysCtlClockGet()));
        if (!up) {
            rcc |= SYSCTL_RCC_MOSCDIS;
            wr(SYSCTL_O_RCC, rcc);
            osc = (osc & SYSCTL_RCC_XTAL) | SYSCTL_OSC_INT | SYSCTL_RCC_MOSCDIS;
            ok = false;
        }
    }

    const uint32_t rccOsc = rcc;
    rcc = (rcc & ~(kCfgOsc | SYSCTL_RCC_PWRDN | SYSCTL_RCC_SYSDIV)) | osc;
    rcc2 = (rcc2 & ~(SYSCTL_RCC2_OSCSRC2 | SYSCTL_RCC2_PWRDN2 | kCfgRcc2Div)) | (osc & SYSCTL_RCC_OSCSRC);
    if (!usePll) {
        rcc |= SYSCTL_RCC_PWRDN;
        rcc2 |= SYSCTL_RCC2_PWRDN2;
    }
    if ((rccOsc & SYSCTL_RCC_MOSCDIS) && !(rcc & SYSCTL_RCC_MOSCDIS))
        wr(SYSCTL_O_MISC, SYSCTL_MISC_MOSCPUPMIS); // started below, not as the source: no wait
    wr(SYSCTL_O_MISC, SYSCTL_MISC_PLLLMIS); // a stale lock flag must not end the wait below
    wr(SYSCTL_O_RCC, rcc);
    writeRcc2AfterRcc(rcc2);

    if (useRcc2) {
        rcc2 |= config & kCfgRcc2Div;
        wr(SYSCTL_O_RCC2, rcc2);
    } else {
        rcc |= config & kCfgRccDiv;
        wr(SYSCTL_O_RCC, rcc);
    }

    if (!usePll) return ok;
    if (!pollUntil(pllLocked, kPllLockPolls)) return false;
    wr(SYSCTL_O_RCC, rcc & ~SYSCTL_RCC_BYPASS);
    writeRcc2AfterRcc(rcc2 & ~SYSCTL_RCC2_BYPASS2);
    return ok;
}

uint32_t SysCtlClockGet(void) {
    const uint32_t rcc = rd(SYSCTL_O_RCC);
    const uint32_t rcc2 = rd(SYSCTL_O_RCC2);
    const bool useRcc2 = (rcc2 & SYSCTL_RCC2_USERCC2) != 0;
    const bool bypass = useRcc2 ? (rcc2 & SYSCTL_RCC2_BYPASS2) != 0 : (rcc & SYSCTL_RCC_BYPASS) != 0;

    uint32_t hz;
    if (!bypass) {
        if (useRcc2 && (rcc2 & SYSCTL_RCC2_DIV400))
            return kPllVcoHz / (((rcc2 & (SYSCTL_RCC2_SYSDIV2 | SYSCTL_RCC2_SYSDIV2LSB)) >>
                                 (SYSCTL_RCC2_SYSDIV2_S - 1)) + 1);
        hz = kPllVcoHz / 2; // the divider is always in use behind the PLL
    } else {
        const uint32_t src = useRcc2 ? (rcc2 & SYSCTL_RCC2_OSCSRC2) >> SYSCTL_RCC2_OSCSRC2_S
                                     : (rcc & SYSCTL_RCC_OSCSRC) >> SYSCTL_RCC_OSCSRC_S;
        hz = oscillatorHz(rcc, src);
        if (!(rcc & SYSCTL_RCC_USESYSDIV)) return hz;
    }
    const uint32_t div = useRcc2 ? (rcc2 & SYSCTL_RCC2_SYSDIV2) >> SYSCTL_RCC2_SYSDIV2_S
                                 : (rcc & SYSCTL_RCC_SYSDIV) >> SYSCTL_RCC_SYSDIV_S;
    return hz / (div + 1);
}

// RCGCn bit on, then the datasheet's "3 system clocks" (5.2.6) and the ready bit before anyone
// touches the peripheral's registers (an access to a gated block is a bus fault).
void SysCtlPeripheralEnable(uint32_t peripheral) {
    regSet(bankReg(SYSCTL_O_RCGCWD, peripheral), instanceBit(peripheral));
    cpuDelayLoop(1);
    pollUntil([peripheral] { return SysCtlPeripheralReady(peripheral); }, kReadyPolls);
}

void SysCtlPeripheralDisable(uint32_t peripheral) {
    regClear(bankReg(SYSCTL_O_RCGCWD, peripheral), instanceBit(peripheral));
}

// Holds the peripheral in reset for a short while (SRn bit), releases it and waits until it is
// ready again: every register is back at its reset value.
void SysCtlPeripheralReset(uint32_t peripheral) {
    const uint32_t sr = bankReg(SYSCTL_O_SRWD, peripheral);
    regSet(sr, instanceBit(peripheral));
    cpuDelayLoop(platform::kPollDelayLoops);
    regClear(sr, instanceBit(peripheral));
    pollUntil([peripheral] { return SysCtlPeripheralReady(peripheral); }, kReadyPolls);
}

bool SysCtlPeripheralReady(uint32_t peripheral) {
    return (hwRead32(bankReg(SYSCTL_O_PRWD, peripheral)) & instanceBit(peripheral)) != 0;
}

void SysCtlDelay(uint32_t count) { cpuDelayLoop(count); }

#if !defined(VOREL_HOST)
// SUBS (1 cycle) + taken BNE (1 + 1 refill) = 3 cycles per count; count 0 returns at once (the
// bare loop would run 2^32 times). At 80 MHz the flash is read 64 bits at a time through a
// two-line prefetch buffer: the function starts on a 64-bit boundary so that the whole loop lies
// in one line and its branch never waits for the flash (a loop across two lines would cost 4
// cycles per count, depending on where the linker happened to put it).
extern "C" __attribute__((naked, noinline, aligned(8))) void cpuDelayLoop(uint32_t /* count: r0 */) {
    __asm volatile("    cbz   r0, 2f\n"
                   "1:  subs  r0, r0, #1\n"
                   "    bne   1b\n"
                   "2:  bx    lr\n");
}
#endif
