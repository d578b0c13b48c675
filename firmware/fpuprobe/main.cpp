// FPU probe: brings up the FPU and the 80 MHz clock as the navigation image does, then runs a
// single-precision exercise, a single-precision division and the same division against a double
// constant (which the single-precision FPU cannot do: it runs in the run-time's soft-double
// routines), and returns (int)(b + a) = 1 from main. It prints nothing.
#include <float.h>
#include <math.h>

#include "fpu.h"
#include "sysctl.h"

// The accelerometer's counts per m/s^2. As a float it is 1716.0040283203125 (0x44D68021); as a
// double 0x409AD0042CE26134.
#define COUNTS_PER_MPS2 1716.00407747

void init() {
    FPUEnable();
    FPULazyStackingEnable();
    SysCtlClockSet(SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);
}

// Volatile locals: the computation is really executed, and changes nothing outside.
void testfpu(float arg) {
    volatile float e = arg;
    volatile float mu = arg;
    volatile float energy = arg;
    volatile float w = (mu * e) / (FLT_EPSILON + energy);
    w = sqrtf(e);
    (void)w;
}

// Kept out of line and out of the optimiser's constant propagation, so that main's divisions
// happen at run time on the board (in the FPU and in the soft-double routines respectively).
__attribute__((noipa)) float float_divide(float y) { return y / static_cast<float>(COUNTS_PER_MPS2); }

__attribute__((noipa)) float implicit_double_divide(float y) { return static_cast<float>(y / COUNTS_PER_MPS2); }

int main(void) {
    init();
    testfpu(0.5f);
    float a = float_divide(1000.0f);
    float b = implicit_double_divide(1000.0f);
    return static_cast<int>(b + a);
}
