// Reset path: coprocessor access and stack first (in assembly, as no C code may run before the
// FPU is enabled: the compiler is free to use FP registers anywhere), then RAM initialisation,
// constructors, main and exit.
#include <stdint.h>
#include <stdlib.h>

#include "runtime.h"

// Load and run addresses from the linker script.
extern uint32_t __data_load[], __data_start[], __data_end[];
extern uint32_t __tdata_load[], __tdata_start[], __tdata_end[];
extern uint32_t __bss_start[], __bss_end[];
extern uint32_t __tbss_start[], __tbss_end[];
extern char __tls_base[];

typedef void (*InitFn)(void);
extern InitFn __preinit_array_start[], __preinit_array_end[];
extern InitFn __init_array_start[], __init_array_end[];

extern int main(void);
// picolibc: sets the thread pointer from the address of the TLS block.
extern void _set_tls(void *tls);

__attribute__((noreturn, used)) void vorelRuntimeInit(void);

// CPACR (0xE000ED88): CP10 and CP11 full access is bits 23:20 = 0xF. DSB/ISB make the new access
// rights visible to the very next instruction (ARMv7-M B3.2.20).
__attribute__((naked, noreturn)) void vorelRuntimeStart(void) {
    __asm volatile(
        "ldr r0, =0xE000ED88\n"
        "ldr r1, [r0]\n"
        "orr r1, r1, #0x00F00000\n"
        "str r1, [r0]\n"
        "dsb\n"
        "isb\n"
        "ldr r0, =__stack_top\n"
        "bic r0, r0, #7\n"
        "mov sp, r0\n"
        "b vorelRuntimeInit\n"
        ".ltorg\n");
}

static void copyWords(uint32_t *to, uint32_t *end, const uint32_t *from) {
    while (to < end) *to++ = *from++;
}

static void zeroWords(uint32_t *to, uint32_t *end) {
    while (to < end) *to++ = 0;
}

static void runArray(InitFn *fn, InitFn *end) {
    for (; fn < end; fn++) (*fn)();
}

void vorelRuntimeInit(void) {
    copyWords(__data_start, __data_end, __data_load);
    copyWords(__tdata_start, __tdata_end, __tdata_load);
    zeroWords(__bss_start, __bss_end);
    zeroWords(__tbss_start, __tbss_end);
    _set_tls(__tls_base);

    runArray(__preinit_array_start, __preinit_array_end);
    runArray(__init_array_start, __init_array_end);

    vorelMainReturned(main());
    exit(1);
}
