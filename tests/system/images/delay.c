// SysCtlDelay(n) takes 3n cycles, within 1 %, measured with the free-running cycle counter.
#include <stdint.h>

#include "sysctl.h"
#include "test_support.h"
#include "uartstdio.h"

int main(void) {
    boardInit();
    cycleCounterStart();
    static const uint32_t counts[] = {1000, 100000, 2000000};
    // Cost of reading the counter itself, taken off each measurement.
    uint32_t r0 = cycleCounterNow();
    uint32_t overhead = cycleCounterNow() - r0;
    int fail = 0;
    for (unsigned i = 0; i < sizeof counts / sizeof counts[0]; ++i) {
        uint32_t n = counts[i];
        uint32_t t0 = cycleCounterNow();
        SysCtlDelay(n);
        uint32_t dt = cycleCounterNow() - t0 - overhead;
        UARTprintf("delay: n=%u cycles=%u\n", (unsigned)n, (unsigned)dt);
        uint32_t want = 3 * n, tol = want / 100;
        if (dt + tol < want || dt > want + tol) fail = 10 + (int)i;
    }
    finish("delay", fail);
}
