// Deliberate faults, one per `mode` (set by the test through board-sim's --set mode=N):
//   0 store to unmapped memory      1 load from a peripheral whose clock is off
//   2 store to unmapped memory inside an interrupt handler (escalates to a hard fault)
//   3 undefined instruction          4 store to flash
//   5 an enabled interrupt with no handler (ends in IntDefaultHandler)
//   6 LDRD from an address that is not word-aligned   7 FPU instruction after FPUDisable
//   8 no fault: bits set and tested through the bit-band aliases of SRAM and of a GPIO port
#include <stdint.h>

#include "fpu.h"
#include "sysctl.h"

#include "hw_access.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "interrupt.h"
#include "test_support.h"

volatile int mode;

// The faulting instruction is each function's first, so the fault's PC is the symbol's address.
__attribute__((naked, noinline)) void badStore(volatile uint32_t *p, uint32_t v) {
    __asm volatile("str r1, [r0]\n bx lr\n");
    (void)p;
    (void)v;
}
__attribute__((naked, noinline)) uint32_t badLoad(volatile uint32_t *p) {
    __asm volatile("ldr r0, [r0]\n bx lr\n");
    (void)p;
}
__attribute__((naked, noinline)) void undefinedInstruction(void) { __asm volatile("udf #7\n bx lr\n"); }
__attribute__((naked, noinline)) void loadPair(const volatile uint32_t *p) {
    __asm volatile("ldrd r2, r3, [r0]\n bx lr\n");
    (void)p;
}
__attribute__((naked, noinline)) void fpMove(uint32_t v) {
    __asm volatile("vmov s0, r0\n bx lr\n");
    (void)v;
}

volatile uint32_t bandWord = 0x80000000u;

// Bit n of the word at `a` through its bit-band alias.
static volatile uint32_t *bitAlias(uint32_t a, int n) {
    const uint32_t region = a & 0xF0000000u, alias = region | 0x02000000u;
    return (volatile uint32_t *)(alias + (a - region) * 32u + (uint32_t)n * 4u);
}

static void bitband(void) {
    int fail = 0;
    *bitAlias((uint32_t)&bandWord, 3) = 1;
    *bitAlias((uint32_t)&bandWord, 31) = 0;
    if (bandWord != 8u) fail = 1;
    if (*bitAlias((uint32_t)&bandWord, 3) != 1u || *bitAlias((uint32_t)&bandWord, 4) != 0u) fail = 2;
    // Port F's direction register: pin 2 made an output through its alias, read back directly.
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOF);
    const uint32_t dir = GPIO_PORTF_BASE + 0x400u;
    *bitAlias(dir, 2) = 1;
    if ((hwRead32(dir) & 0xFFu) != 0x04u || *bitAlias(dir, 2) != 1u) fail = 3;
    finish("bitband", fail);
}

void gpioaHandler(void) { badStore((volatile uint32_t *)0x30000000u, 2); }

int main(void) {
    boardInit();
    switch (mode) {
    case 0: badStore((volatile uint32_t *)0x30000000u, 1); break;
    case 1: badLoad((volatile uint32_t *)(UART2_BASE + 0x018)); break;
    case 2:
        IntEnable(INT_GPIOA);
        hwWrite32(NVIC_PEND0, 1u << (INT_GPIOA - 16));
        break;
    case 3: undefinedInstruction(); break;
    case 4: badStore((volatile uint32_t *)0x00000100u, 4); break;
    case 5:
        IntEnable(INT_GPIOA + 1);
        hwWrite32(NVIC_PEND0, 1u << (INT_GPIOA + 1 - 16));
        break;
    case 6: loadPair((const volatile uint32_t *)0x20000102u); break;
    case 7:
        FPUDisable();
        fpMove(1);
        break;
    case 8: bitband(); break;
    }
    finish("fault", 99); // not reached
}
