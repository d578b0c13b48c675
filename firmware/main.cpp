// Navigation image VOREL-v4: hardware set-up, console and the opening of main. The sensor
// start-up sequence and the foreground loop follow the opening in main.
#include <float.h>
#include <math.h>

#include "uart/CUART.h"
#include "fpu.h"
#include "gpio.h"
#include "hw_memmap.h"
#include "pin_map.h"
#include "sysctl.h"
#include "uartstdio.h"
#include "utils/timestamp.h"

// 16 MHz crystal into the PLL (400 MHz), divided by 5 after the fixed divide by 2: 80 MHz.
constexpr uint32_t kClockConfig = SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN;
static_assert(kClockConfig == 0xC1000540u, "80 MHz from the 16 MHz crystal through the PLL");

constexpr uint32_t kConsoleBaud = 921600;

// State of the loop's one-second poll, pollDelay: calibration phase (2 not started, 1 measuring,
// 0 calibrated), calls counted, calls per period, start of the current period in seconds.
int cal = 2;
int n = 0;
int loopCnt = 0;
float lTime = 0.0f;

// A short single-precision exercise of the FPU. The locals are volatile so that the division and
// the square root are really executed on the FPU instead of being folded away; nothing outside
// the function changes.
void testfpu(float arg) {
    volatile float e = arg;
    volatile float mu = arg;
    volatile float energy = arg;
    volatile float w = (mu * e) / (FLT_EPSILON + energy);
    w = sqrtf(e);
    (void)w;
}

// Console on UART0: PA0/PA1 to the UART, then the console driver at 921600 baud, 8N1. The
// driver starts at its own 115200 baud; the second call sets the real rate from the clock.
void InitConsole() {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
    GPIOPinConfigure(GPIO_PA0_U0RX);
    GPIOPinConfigure(GPIO_PA1_U0TX);
    GPIOPinTypeUART(GPIO_PORTA_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    UARTStdioInit(0);
    UARTStdioConfig(0, kConsoleBaud, SysCtlClockGet());
    if (debug0) {
        UARTprintf("\nStellaris UART test v0.0\n");
        UARTprintf("---------------------------------\n\n");
    }
}

// FPU with lazy stacking (handlers may use floating point: the registers are saved only when a
// handler touches them), the 80 MHz clock, the console, and the real-time clock from 0 s.
void init() {
    FPUEnable();
    FPULazyStackingEnable();
    SysCtlClockSet(kClockConfig);
    InitConsole();
    initRTC();
    if (debug0) {
        UARTprintf("Start Time is ");
        printTimeStamp(1);
    }
}

int main(void) {
    testfpu(0.5f);

    // Every diagnostic output off in normal operation; a debugger may set them again.
    debug1 = false;
    debug0 = false;
    debug3 = false;
    debug4 = false;
    debug5 = false;
    debug6 = false;

    init();
    testfpu(0.5f);

    // --- sensor start-up sequence and foreground loop ---
    for (;;) {
    }
}
