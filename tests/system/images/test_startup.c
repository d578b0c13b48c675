// Vector table and start-up shared by the system-test images. The handlers a test does not
// define fall to IntDefaultHandler, whose endless loop board-sim reports as a fault.
#include <stdint.h>

#include "runtime.h"

void ResetISR(void);
void NmiSR(void);
void FaultISR(void);
void IntDefaultHandler(void);
void UARTStdioIntHandler(void);
void svcHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void gpioaHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void uart1Handler(void) __attribute__((weak, alias("IntDefaultHandler")));
void timer0aHandler(void) __attribute__((weak, alias("IntDefaultHandler")));

typedef void (*VectorFn)(void);
#define VECTORS 155

__attribute__((section(".intvecs"), used)) const VectorFn g_pfnVectors[VECTORS] = {
    [0] = (VectorFn)__stack_top,
    [1] = ResetISR,
    [2] = NmiSR,
    [3] = FaultISR,
    [4 ... 6] = IntDefaultHandler,
    [11] = svcHandler,
    [12] = IntDefaultHandler,
    [14 ... 15] = IntDefaultHandler,
    [16] = gpioaHandler,
    [17 ... 20] = IntDefaultHandler,
    [21] = UARTStdioIntHandler,
    [22] = uart1Handler,
    [23 ... 34] = IntDefaultHandler,
    [35] = timer0aHandler,
    [36 ... 154] = IntDefaultHandler,
};

void ResetISR(void) { vorelRuntimeStart(); }

void NmiSR(void) {
    for (;;) {
    }
}

void FaultISR(void) {
    for (;;) {
    }
}

void IntDefaultHandler(void) {
    for (;;) {
    }
}
