// Deliberate faults, one per `mode` (set by the test through board-sim's --set mode=N):
//   0 store to unmapped memory      1 load from a peripheral whose clock is off
//   2 store to unmapped memory inside an interrupt handler (escalates to a hard fault)
//   3 undefined instruction          4 store to flash
//   5 an enabled interrupt with no handler (ends in IntDefaultHandler)
#include <stdint.h>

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
    }
    finish("fault", 99); // not reached
}
