// Work for the emulator-speed benchmark (tools/bench-emulator), chosen with --set mode=N:
//   0 SysCtlDelay's SUBS/BNE loop          1 single-precision arithmetic over arrays, with loads,
//                                             stores, calls and branches, as a filter step does
// Each runs for `seconds` emulated seconds at 80 MHz and exits.
#include <stdint.h>
#include <stdlib.h>

#include "sysctl.h"
#include "test_support.h"

volatile int mode;
volatile int seconds = 2;

static float state[9], cov[45], gain[27];

__attribute__((noinline)) static void filterStep(float dt) {
    for (int i = 0; i < 45; ++i) cov[i] = cov[i] * 0.999f + dt * (float)(i & 7);
    for (int r = 0; r < 9; ++r) {
        float acc = 0;
        for (int c = 0; c < 3; ++c) acc += gain[r * 3 + c] * cov[r + c];
        state[r] = state[r] * 0.5f + acc;
    }
}

int main(void) {
    boardInit();
    uint32_t hz = SysCtlClockGet();
    if (mode == 0) {
        for (int s = 0; s < seconds; ++s) SysCtlDelay(hz / 3);
    } else {
        cycleCounterStart();
        for (int i = 0; i < 27; ++i) gain[i] = 0.01f * (float)i;
        uint32_t budget = (uint32_t)seconds * hz;
        while (cycleCounterNow() < budget) filterStep(0.00125f);
    }
    exit(0);
}
