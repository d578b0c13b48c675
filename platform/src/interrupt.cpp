// Interrupt controller. The firmware relies on: IntEnable/IntDisable switching a device interrupt's
// NVIC line, IntMasterEnable/Disable setting PRIMASK, and IntRegister making a handler take an
// interrupt at run time (TimerIntRegister).
#include "interrupt.h"

#include "hw_access.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "hw_nvic.h"
#include "hw_poll.h"

#if defined(VOREL_HOST)
// platform/host: the host has no vector table in memory; its dispatcher keeps the bindings.
void hostSetVector(int exception, void (*handler)(void));
#endif

namespace {

using Vector = void (*)(void);
constexpr uint32_t kFirstDevice = 16;

// Where the enable bit of a system exception lives: the configurable faults in SHCSR, SysTick's
// request in its control register. NMI, hard fault, SVCall, PendSV and debug monitor cannot be
// switched off; for them reg is 0 and the calls do nothing.
struct EnableBit {
    uint32_t reg;
    uint32_t bit;
};

EnableBit systemEnable(uint32_t n) {
    switch (n) {
    case FAULT_MPU: return {SCB_SHCSR, SCB_SHCSR_MEMFAULTENA};
    case FAULT_BUS: return {SCB_SHCSR, SCB_SHCSR_BUSFAULTENA};
    case FAULT_USAGE: return {SCB_SHCSR, SCB_SHCSR_USGFAULTENA};
    case FAULT_SYSTICK: return {SYST_CSR, SYST_CSR_TICKINT};
    default: return {0, 0};
    }
}

// Bank register of device interrupt n (EN/DIS/... base address) and its bit.
inline uint32_t bankReg(uint32_t bank0, uint32_t n) { return bank0 + 4u * ((n - kFirstDevice) / 32u); }
inline uint32_t bankBit(uint32_t n) { return 1u << ((n - kFirstDevice) % 32u); }

#if !defined(VOREL_HOST)
// VTOR needs the table aligned to its size rounded up to a power of two: 155 words -> 1024 bytes.
constexpr uint32_t kTableAlign = 1024;
static_assert(NUM_INTERRUPTS * 4 <= kTableAlign && NUM_INTERRUPTS * 4 > kTableAlign / 2,
              "RAM vector table alignment");
alignas(kTableAlign) Vector ramVectors[NUM_INTERRUPTS];
uint32_t originalTable; // the table VTOR pointed at before the first registration
#endif

} // namespace

void IntEnable(uint32_t n) {
    if (n >= NUM_INTERRUPTS) return;
    if (n >= kFirstDevice) {
        hwWrite32(bankReg(NVIC_EN0, n), bankBit(n)); // write-1-to-set: no read-modify-write
        return;
    }
    const EnableBit e = systemEnable(n);
    if (e.reg) platform::regSet(e.reg, e.bit);
}

void IntDisable(uint32_t n) {
    if (n >= NUM_INTERRUPTS) return;
    if (n >= kFirstDevice) {
        hwWrite32(bankReg(NVIC_DIS0, n), bankBit(n)); // write-1-to-clear
        return;
    }
    const EnableBit e = systemEnable(n);
    if (e.reg) platform::regClear(e.reg, e.bit);
}

bool IntIsEnabled(uint32_t n) {
    if (n >= NUM_INTERRUPTS) return false;
    if (n >= kFirstDevice) return (hwRead32(bankReg(NVIC_EN0, n)) & bankBit(n)) != 0;
    const EnableBit e = systemEnable(n);
    return e.reg && (hwRead32(e.reg) & e.bit) != 0;
}

bool IntMasterEnable(void) { return cpuIrqEnable() != 0; }
bool IntMasterDisable(void) { return cpuIrqDisable() != 0; }

#if defined(VOREL_HOST)
void IntRegister(uint32_t n, void (*handler)(void)) {
    if (n < NUM_INTERRUPTS) hostSetVector(int(n), handler);
}
void IntUnregister(uint32_t n) {
    if (n < NUM_INTERRUPTS) hostSetVector(int(n), nullptr);
}
#else
void IntRegister(uint32_t n, void (*handler)(void)) {
    if (n >= NUM_INTERRUPTS) return;
    const uint32_t ram = uint32_t(reinterpret_cast<uintptr_t>(ramVectors));
    const uint32_t masked = cpuIrqDisable();
    const uint32_t current = hwRead32(SCB_VTOR);
    if (current != ram) {
        // The flash table usually sits at address 0, so it is read through the volatile accessor
        // rather than a pointer the compiler could see as null.
        originalTable = current;
        for (uint32_t i = 0; i < NUM_INTERRUPTS; ++i)
            ramVectors[i] = reinterpret_cast<Vector>(uintptr_t(hwRead32(current + 4u * i)));
        __asm volatile("dsb" ::: "memory"); // the copy is in RAM before the core may fetch from it
        hwWrite32(SCB_VTOR, ram);
    }
    ramVectors[n] = handler;
    __asm volatile("dsb" ::: "memory");
    if (!masked) cpuIrqEnable();
}

void IntUnregister(uint32_t n) {
    if (n >= NUM_INTERRUPTS) return;
    if (hwRead32(SCB_VTOR) != uint32_t(reinterpret_cast<uintptr_t>(ramVectors))) return;
    ramVectors[n] = reinterpret_cast<Vector>(uintptr_t(hwRead32(originalTable + 4u * n)));
}
#endif
