// Unicorn 2 store cost: a Thumb loop (STR r1,[r0]; ADDS r1,#1; B loop, or LDR in place of STR)
// run on Unicorn directly for a fixed wall time, in configurations board-sim could use: SRAM
// mapped from host memory or by Unicorn, a block hook, the invalid-memory hook, a code hook on an
// address the loop never reaches, and the instruction-count argument of uc_emu_start.
// Prints nanoseconds per loop iteration. Built and run by tools/bench-unicorn-store.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unicorn/unicorn.h>

static uint64_t blocks;
static void onBlock(uc_engine *uc, uint64_t a, uint32_t s, void *u) { blocks++; }
static void onCode(uc_engine *uc, uint64_t a, uint32_t s, void *u) {}
static bool onInvalid(uc_engine *uc, uc_mem_type t, uint64_t a, int s, int64_t v, void *u) { return false; }

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static void run(const char *label, int store, int ptr, int blockHook, int invalidHook, int codeHook,
                int withCount, int codeInRam) {
    uc_engine *uc;
    uc_open(UC_ARCH_ARM, UC_MODE_THUMB | UC_MODE_MCLASS, &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4);
    static uint8_t flash[256 * 1024], sram[32 * 1024];
    memset(flash, 0, sizeof flash);
    uc_mem_map_ptr(uc, 0, sizeof flash, UC_PROT_READ | UC_PROT_EXEC, flash);
    if (ptr) uc_mem_map_ptr(uc, 0x20000000, sizeof sram, UC_PROT_ALL, sram);
    else uc_mem_map(uc, 0x20000000, sizeof sram, UC_PROT_ALL);
    // 0x1000: str r1,[r0] (or ldr r2,[r0]); adds r1,#1; b 0x1000
    uint16_t code[] = {store ? 0x6001 : 0x6802, 0x3101, 0xe7fc};
    uint32_t at = codeInRam ? 0x20004000 : 0x1000;
    uc_mem_write(uc, at, code, sizeof code);
    uc_hook h;
    if (blockHook) uc_hook_add(uc, &h, UC_HOOK_BLOCK, (void *)onBlock, NULL, 1, 0);
    if (invalidHook) uc_hook_add(uc, &h, UC_HOOK_MEM_INVALID, (void *)onInvalid, NULL, 1, 0);
    if (codeHook) uc_hook_add(uc, &h, UC_HOOK_CODE, (void *)onCode, NULL, 0x3000, 0x3000);
    uint32_t r0 = 0x20000100, r1 = 0;
    uc_reg_write(uc, UC_ARM_REG_R0, &r0);
    uc_reg_write(uc, UC_ARM_REG_R1, &r1);
    double t0 = now();
    uc_emu_start(uc, at | 1, 0, 400000 /* us */, withCount ? 2000000000u : 0);
    double t = now() - t0;
    uc_reg_read(uc, UC_ARM_REG_R1, &r1);
    printf("%-58s %7.2f ns/iteration  (%u iterations)\n", label, t * 1e9 / (r1 ? r1 : 1), r1);
    uc_close(uc);
}

int main(void) {
    struct {
        const char *label;
        int store, ptr, block, invalid, code, count, ram;
    } c[] = {
        {"LDR loop, SRAM host memory, no hooks", 0, 1, 0, 0, 0, 0, 0},
        {"STR loop, SRAM host memory, no hooks", 1, 1, 0, 0, 0, 0, 0},
        {"STR loop, SRAM mapped by Unicorn, no hooks", 1, 0, 0, 0, 0, 0, 0},
        {"STR loop, host memory, block hook", 1, 1, 1, 0, 0, 0, 0},
        {"STR loop, host memory, invalid-memory hook", 1, 1, 0, 1, 0, 0, 0},
        {"STR loop, host memory, code hook elsewhere", 1, 1, 0, 0, 1, 0, 0},
        {"STR loop, host memory, count argument", 1, 1, 0, 0, 0, 1, 0},
        {"STR loop, host memory, block+invalid+code hooks", 1, 1, 1, 1, 1, 0, 0},
        {"LDR loop, host memory, block+invalid+code hooks", 0, 1, 1, 1, 1, 0, 0},
        {"STR loop, code in SRAM, no hooks", 1, 1, 0, 0, 0, 0, 1},
    };
    for (size_t i = 0; i < sizeof c / sizeof c[0]; ++i)
        run(c[i].label, c[i].store, c[i].ptr, c[i].block, c[i].invalid, c[i].code, c[i].count, c[i].ram);
    return 0;
}
