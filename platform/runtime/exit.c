// End of a run: the debugger hooks and _exit, which picolibc's exit calls last.
#include "runtime.h"

// The empty asm with the argument as input keeps each hook a real function that receives its
// argument, whatever the optimiser concludes about its (empty) effect.
__attribute__((noinline, used)) void vorelMainReturned(int value) {
    __asm volatile("" : : "r"(value) : "memory");
}

__attribute__((noinline, used)) void vorelExitHook(int code) {
    __asm volatile("" : : "r"(code) : "memory");
}

__attribute__((noreturn)) void _exit(int code) {
    vorelExitHook(code);
    for (;;) {
    }
}
