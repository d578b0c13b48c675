// A UART1 receive handler that uses floating point while the foreground does: the foreground
// holds known values in s0-s15, FPSCR, r0-r3 and r12 across a busy loop during which the
// looped-back bytes arrive; the handler computes in floating point and then scrambles every
// caller-saved FP register and FPSCR. Only the exception frame keeps the foreground intact.
#include <stdint.h>

#include "fpu.h"
#include "gpio.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "interrupt.h"
#include "pin_map.h"
#include "sysctl.h"
#include "test_support.h"
#include "uart.h"
#include "uartstdio.h"

#define BYTES 16

volatile uint32_t rxBytes;
volatile float handlerSum;

void uart1Handler(void) {
    UARTIntClear(UART1_BASE, UARTIntStatus(UART1_BASE, true));
    while (UARTCharsAvail(UART1_BASE)) {
        int32_t c = UARTCharGetNonBlocking(UART1_BASE);
        handlerSum = handlerSum * 1.5f + (float)c;
        rxBytes++;
    }
    __asm volatile(
        "vmov.f32 s0, #-1.0\n vmov.f32 s1, #-2.0\n vmov.f32 s2, #-3.0\n vmov.f32 s3, #-4.0\n"
        "vmov.f32 s4, #-5.0\n vmov.f32 s5, #-6.0\n vmov.f32 s6, #-7.0\n vmov.f32 s7, #-8.0\n"
        "vmov.f32 s8, #-9.0\n vmov.f32 s9, #-10.0\n vmov.f32 s10, #-11.0\n vmov.f32 s11, #-12.0\n"
        "vmov.f32 s12, #-13.0\n vmov.f32 s13, #-14.0\n vmov.f32 s14, #-15.0\n vmov.f32 s15, #-16.0\n"
        "movw r0, #0\n movt r0, #0xF0C0\n vmsr fpscr, r0\n"
        :
        :
        : "r0", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13",
          "s14", "s15", "memory");
}

// s0-s15 and FPSCR in, out; r0-r3 and r12 out.
static uint32_t fpIn[17], fpOut[17], coreOut[5];

static void holdRegisters(uint32_t loops) {
    register uint32_t *in asm("r6") = fpIn;
    register uint32_t *out asm("r7") = fpOut;
    register uint32_t *core asm("r8") = coreOut;
    register uint32_t n asm("r4") = loops;
    __asm volatile(
        "vldmia r6, {s0-s15}\n"
        "ldr r5, [r6, #64]\n"
        "vmsr fpscr, r5\n"
        "movw r0, #0x0a0a\n movt r0, #0xa0a0\n"
        "movw r1, #0x1b1b\n movt r1, #0xb1b1\n"
        "movw r2, #0x2c2c\n movt r2, #0xc2c2\n"
        "movw r3, #0x3d3d\n movt r3, #0xd3d3\n"
        "movw r12, #0xcece\n movt r12, #0xecec\n"
        "1: subs r4, #1\n"
        "bne 1b\n"
        "vstmia r7, {s0-s15}\n"
        "vmrs r5, fpscr\n"
        "str r5, [r7, #64]\n"
        "stmia r8, {r0-r3, r12}\n"
        : "+r"(n)
        : "r"(in), "r"(out), "r"(core)
        : "r0", "r1", "r2", "r3", "r5", "r12", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8",
          "s9", "s10", "s11", "s12", "s13", "s14", "s15", "memory", "cc");
}

int main(void) {
    boardInit();
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOB);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART1);
    GPIOPinConfigure(GPIO_PB0_U1RX);
    GPIOPinConfigure(GPIO_PB1_U1TX);
    GPIOPinTypeUART(GPIO_PORTB_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    UARTConfigSetExpClk(UART1_BASE, SysCtlClockGet(), 921600,
                        UART_CONFIG_WLEN_8 | UART_CONFIG_STOP_ONE | UART_CONFIG_PAR_NONE);
    UARTFIFOLevelSet(UART1_BASE, UART_FIFO_TX1_8, UART_FIFO_RX1_8);
    UARTFIFOEnable(UART1_BASE);
    UARTEnable(UART1_BASE);
    UARTIntEnable(UART1_BASE, UART_INT_RX | UART_INT_RT);
    IntEnable(INT_UART1);
    IntMasterEnable();

    for (int i = 0; i < 16; ++i) {
        float f = 0.25f + (float)i * 1.125f;
        __builtin_memcpy(&fpIn[i], &f, 4);
    }
    fpIn[16] = 0x03C00000u; // round towards zero, flush-to-zero and default NaN: not the reset value

    for (int i = 0; i < BYTES; ++i) UARTCharPutNonBlocking(UART1_BASE, (uint8_t)('A' + i));
    holdRegisters(100000); // 300000 cycles; the 16 bytes take about 14000

    int fail = 0;
    if (rxBytes != BYTES) fail = 10;
    for (int i = 0; i < 16 && !fail; ++i)
        if (fpOut[i] != fpIn[i]) fail = 20 + i;
    if (!fail && (fpOut[16] & 0x07C00000u) != (fpIn[16] & 0x07C00000u)) fail = 40;
    const uint32_t core[5] = {0xa0a00a0au, 0xb1b11b1bu, 0xc2c22c2cu, 0xd3d33d3du, 0xececceceu};
    for (int i = 0; i < 5 && !fail; ++i)
        if (coreOut[i] != core[i]) fail = 50 + i;
    if (!fail && handlerSum == 0.0f) fail = 60;
    UARTprintf("irq-fp: rx=%u\n", (unsigned)rxBytes);
    finish("irq-fp", fail);
}
