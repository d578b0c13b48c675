// The C run-time of both images: the reset path from ResetISR to main and exit, and the hooks a
// debugger (or board-sim) uses to see how a run ended.
//
// Order of start-up, from ResetISR:
//   1. full access to the floating-point coprocessor (CPACR CP10/CP11), before any C code runs;
//   2. SP = __stack_top aligned down to 8 bytes (the top of the 4000-byte stack);
//   3. .data and .tdata copied from their flash images, .bss and .tbss zero-filled, the thread
//      pointer set to the one TLS block (picolibc keeps errno there);
//   4. __preinit_array, then __init_array, each in address order. The linker script sorts
//      .init_array.NNNNN sections by priority in front of the unprioritised ones, so a module
//      whose constructor must run first gives it __attribute__((init_priority(101))) (C++) or
//      __attribute__((constructor(101))); without priorities the order is the link order;
//   5. main(); its value goes to vorelMainReturned; then exit(1): picolibc's exit runs the atexit
//      handlers and the fini array, then _exit, which calls vorelExitHook and stops in a loop.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Entry of the run-time start-up; ResetISR jumps here. Never returns.
__attribute__((noreturn)) void vorelRuntimeStart(void);

// Debugger hooks. Each is a real, never-inlined function so that a breakpoint on its address
// sees every call; the argument is in r0 on entry.
//   vorelMainReturned(value): main has returned `value` (the run-time then calls exit(1)).
//   vorelExitHook(code):      _exit(code) was reached; the processor loops forever after it.
void vorelMainReturned(int value);
void vorelExitHook(int code);

// Linker-script symbols (addresses only; never read as variables).
extern char __stack_bottom[]; // lowest address of the 4000-byte stack
extern char __stack_top[];    // one past its highest address: the initial stack pointer
extern char __heap_start[];   // the heap sbrk hands out: [__heap_start, __heap_end)
extern char __heap_end[];

#ifdef __cplusplus
}
#endif
