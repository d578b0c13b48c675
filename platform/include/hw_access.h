// The single choke point for hardware access. Every register read or write made by the platform
// drivers goes through hwRead32/hwWrite32; nothing else dereferences a peripheral address.
//
// On the target these are volatile loads and stores. On the host (VOREL_HOST) they are routed by
// platform/host to the chip model, so the very same drivers run in unit tests.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VOREL_HOST)
uint32_t hwRead32(uint32_t addr);
void hwWrite32(uint32_t addr, uint32_t value);
// PRIMASK: 1 = interrupts masked. cpuIrqDisable/Enable return the previous PRIMASK.
uint32_t cpuIrqDisable(void);
uint32_t cpuIrqEnable(void);
uint32_t cpuPrimask(void);
// Busy loop of `count` iterations of 3 cycles each (the SysCtlDelay loop).
void cpuDelayLoop(uint32_t count);
#else
static inline uint32_t hwRead32(uint32_t addr) { return *(volatile uint32_t *)addr; }
static inline void hwWrite32(uint32_t addr, uint32_t value) { *(volatile uint32_t *)addr = value; }
static inline uint32_t cpuPrimask(void) {
    uint32_t r;
    __asm volatile("mrs %0, primask" : "=r"(r));
    return r & 1u;
}
static inline uint32_t cpuIrqDisable(void) {
    uint32_t r = cpuPrimask();
    __asm volatile("cpsid i" ::: "memory");
    return r;
}
static inline uint32_t cpuIrqEnable(void) {
    uint32_t r = cpuPrimask();
    __asm volatile("cpsie i" ::: "memory");
    return r;
}
// Defined in sysctl.cpp as a naked 3-cycle SUBS/BNE loop.
void cpuDelayLoop(uint32_t count);
#endif

#ifdef __cplusplus
}
#endif
