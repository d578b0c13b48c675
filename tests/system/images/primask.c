// PRIMASK: an interrupt pended while masked waits, and is taken as soon as CPSIE unmasks it; an
// interrupt pended while disabled in the NVIC waits for IntEnable.
#include <stdint.h>

#include "hw_access.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "interrupt.h"
#include "sysctl.h"
#include "test_support.h"

volatile uint32_t handled;

void gpioaHandler(void) { handled++; }

// DSB + ISB: the architecture's way to have a pended interrupt recognised before the next
// instruction.
static void pendGpioA(void) {
    hwWrite32(NVIC_PEND0, 1u << (INT_GPIOA - 16));
    __asm volatile("dsb\n isb\n" ::: "memory");
}

int main(void) {
    boardInit();
    IntEnable(INT_GPIOA);

    IntMasterDisable();
    pendGpioA();
    SysCtlDelay(1000);
    int fail = 0;
    if (handled != 0) fail = 11;                                          // ran while masked
    if (!fail && !(hwRead32(NVIC_PEND0) & (1u << (INT_GPIOA - 16)))) fail = 12; // not pending
    IntMasterEnable();
    uint32_t afterUnmask = handled;                                       // taken right after CPSIE
    if (!fail && afterUnmask != 1) fail = 13;

    pendGpioA();                                                          // unmasked: at once
    uint32_t afterPend = handled;
    if (!fail && afterPend != 2) fail = 14;

    IntDisable(INT_GPIOA);
    pendGpioA();
    SysCtlDelay(1000);
    if (!fail && handled != 2) fail = 15;                                 // ran while disabled
    IntEnable(INT_GPIOA);
    uint32_t afterEnable = handled;
    if (!fail && afterEnable != 3) fail = 16;
    finish("primask", fail);
}
