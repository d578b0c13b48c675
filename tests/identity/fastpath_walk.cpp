// Walks a slice of a fast path's domain on the target core and compares every answer the fast
// path gives with the double expression it stands for, evaluated by the very C library the
// navigation image links. board-sim sets the slice before main:
//   --set which:u32=0|1   0 (float)cos((double)h), 1 (float)(sin((double)(v/2))/(double)v)
//   --set first_bits:u32=B --set last_bits:u32=E   float bit patterns B..E, both included
// and reads the console line
//   "walk WHICH B E: fast N refused N mismatched N first_mismatch 0xBITS".
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include "test_support.h"
}
#include "uartstdio.h"
#include "zupt/nav_fastmath.h"

volatile uint32_t which;
volatile uint32_t first_bits;
volatile uint32_t last_bits;

// The expressions exactly as the navigation filter writes them (noinline keeps them apart from
// the walk loop, as they are in the filter).
__attribute__((noinline)) static float cos_reference(float half_v) {
    return (float)cos((double)half_v);
}
__attribute__((noinline)) static float sin_reference(float v) {
    const float half_v = v / 2.0f;
    return (float)(sin((double)half_v) / (double)v);
}

static uint32_t bits_of(float x) {
    uint32_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}

int main(void) {
    boardInit();
    const uint32_t w = which, first = first_bits, last = last_bits;
    uint32_t fast = 0, refused = 0, mismatched = 0, first_mismatch = 0;
    for (uint32_t b = first;; b++) {
        float x;
        memcpy(&x, &b, sizeof x);
        float f;
        const bool ok = w == 0 ? navfast::cos_half_angle(x, &f)
                               : navfast::sin_half_angle_over_angle(x, &f);
        if (!ok) {
            refused++;
        } else {
            fast++;
            const float r = w == 0 ? cos_reference(x) : sin_reference(x);
            if (bits_of(r) != bits_of(f)) {
                if (mismatched++ == 0) first_mismatch = b;
            }
        }
        if (b == last) break;
    }
    UARTprintf("walk %u %x %x: fast %u refused %u mismatched %u first_mismatch 0x%x\n", w, first,
               last, fast, refused, mismatched, first_mismatch);
    consoleDrain();
    exit(0);
}
