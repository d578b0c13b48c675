// Heap for malloc. picolibc's malloc grows its pool through sbrk; this one hands out
// [__heap_start, __heap_end) from the linker script and nothing beyond it. The navigation image
// reserves 8 bytes, the probe none, so any real allocation fails cleanly: malloc returns null.
#include <stddef.h>
#include <stdint.h>

#include "runtime.h"

void *sbrk(ptrdiff_t increment) {
    static char *brk = __heap_start;
    // Compare as distances, so that no pointer is formed outside the heap.
    if ((increment > 0 && increment > __heap_end - brk) ||
        (increment < 0 && -increment > brk - __heap_start)) {
        return (void *)-1;
    }
    char *previous = brk;
    brk += increment;
    return previous;
}
