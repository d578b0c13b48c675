// Reset vector table and the start-up handlers of the navigation image VOREL-v4.
//
// Word n of g_pfnVectors is exception number n; device interrupt k is word 16 + k. The table sits
// in its own section (.intvecs), which the linker script places first in flash at address 0,
// where the processor takes its initial stack pointer (word 0) and reset vector (word 1).
// Reserved words hold 0. Handlers not named here stop the processor in IntDefaultHandler.
#include <stddef.h>

#include "runtime.h"
#include "uartstdio.h"
#include "usbdevice.h"
#include "vorel/CVOREL.h"

extern "C" {
void ResetISR(void);
void NmiSR(void);
void FaultISR(void);
void IntDefaultHandler(void);
}

using VectorFn = void (*)(void);

// Word 0 is the initial stack pointer: the top of the 4000-byte stack from the linker script.
// The run-time sets the stack pointer to the same place again before any C code runs.
extern "C" __attribute__((section(".intvecs"), used)) const VectorFn g_pfnVectors[] = {
    reinterpret_cast<VectorFn>(__stack_top), //   0 initial stack pointer
    ResetISR,                  //   1 reset
    NmiSR,                     //   2 NMI
    FaultISR,                  //   3 hard fault
    IntDefaultHandler,         //   4 memory management fault
    IntDefaultHandler,         //   5 bus fault
    IntDefaultHandler,         //   6 usage fault
    0,                         //   7 reserved
    0,                         //   8 reserved
    0,                         //   9 reserved
    0,                         //  10 reserved
    IntDefaultHandler,         //  11 SVCall
    IntDefaultHandler,         //  12 debug monitor
    0,                         //  13 reserved
    IntDefaultHandler,         //  14 PendSV
    IntDefaultHandler,         //  15 SysTick
    IntDefaultHandler,         //  16 IRQ 0
    IntDefaultHandler,         //  17 IRQ 1
    IntDefaultHandler,         //  18 IRQ 2
    IntDefaultHandler,         //  19 IRQ 3
    IntDefaultHandler,         //  20 IRQ 4
    UARTStdioIntHandler,       //  21 IRQ 5 UART0
    vorelUartIntHandler,       //  22 IRQ 6 UART1
    IntDefaultHandler,         //  23 IRQ 7
    IntDefaultHandler,         //  24 IRQ 8
    IntDefaultHandler,         //  25 IRQ 9
    IntDefaultHandler,         //  26 IRQ 10
    IntDefaultHandler,         //  27 IRQ 11
    IntDefaultHandler,         //  28 IRQ 12
    IntDefaultHandler,         //  29 IRQ 13
    IntDefaultHandler,         //  30 IRQ 14
    IntDefaultHandler,         //  31 IRQ 15
    IntDefaultHandler,         //  32 IRQ 16
    IntDefaultHandler,         //  33 IRQ 17
    IntDefaultHandler,         //  34 IRQ 18
    IntDefaultHandler,         //  35 IRQ 19
    IntDefaultHandler,         //  36 IRQ 20
    IntDefaultHandler,         //  37 IRQ 21
    IntDefaultHandler,         //  38 IRQ 22
    IntDefaultHandler,         //  39 IRQ 23
    IntDefaultHandler,         //  40 IRQ 24
    IntDefaultHandler,         //  41 IRQ 25
    IntDefaultHandler,         //  42 IRQ 26
    IntDefaultHandler,         //  43 IRQ 27
    IntDefaultHandler,         //  44 IRQ 28
    IntDefaultHandler,         //  45 IRQ 29
    IntDefaultHandler,         //  46 IRQ 30
    IntDefaultHandler,         //  47 IRQ 31
    IntDefaultHandler,         //  48 IRQ 32
    IntDefaultHandler,         //  49 IRQ 33
    IntDefaultHandler,         //  50 IRQ 34
    IntDefaultHandler,         //  51 IRQ 35
    IntDefaultHandler,         //  52 IRQ 36
    IntDefaultHandler,         //  53 IRQ 37
    IntDefaultHandler,         //  54 IRQ 38
    IntDefaultHandler,         //  55 IRQ 39
    IntDefaultHandler,         //  56 IRQ 40
    IntDefaultHandler,         //  57 IRQ 41
    IntDefaultHandler,         //  58 IRQ 42
    IntDefaultHandler,         //  59 IRQ 43
    USB0DeviceIntHandler,      //  60 IRQ 44 USB0
    IntDefaultHandler,         //  61 IRQ 45
    IntDefaultHandler,         //  62 IRQ 46
    IntDefaultHandler,         //  63 IRQ 47
    IntDefaultHandler,         //  64 IRQ 48
    IntDefaultHandler,         //  65 IRQ 49
    IntDefaultHandler,         //  66 IRQ 50
    IntDefaultHandler,         //  67 IRQ 51
    IntDefaultHandler,         //  68 IRQ 52
    IntDefaultHandler,         //  69 IRQ 53
    IntDefaultHandler,         //  70 IRQ 54
    IntDefaultHandler,         //  71 IRQ 55
    IntDefaultHandler,         //  72 IRQ 56
    IntDefaultHandler,         //  73 IRQ 57
    IntDefaultHandler,         //  74 IRQ 58
    IntDefaultHandler,         //  75 IRQ 59
    IntDefaultHandler,         //  76 IRQ 60
    IntDefaultHandler,         //  77 IRQ 61
    IntDefaultHandler,         //  78 IRQ 62
    IntDefaultHandler,         //  79 IRQ 63
    0,                         //  80 IRQ 64 (reserved)
    0,                         //  81 IRQ 65 (reserved)
    0,                         //  82 IRQ 66 (reserved)
    0,                         //  83 IRQ 67 (reserved)
    IntDefaultHandler,         //  84 IRQ 68
    IntDefaultHandler,         //  85 IRQ 69
    timerISR,                  //  86 IRQ 70 Timer 4A
    IntDefaultHandler,         //  87 IRQ 71
    0,                         //  88 IRQ 72 (reserved)
    0,                         //  89 IRQ 73 (reserved)
    0,                         //  90 IRQ 74 (reserved)
    0,                         //  91 IRQ 75 (reserved)
    0,                         //  92 IRQ 76 (reserved)
    0,                         //  93 IRQ 77 (reserved)
    0,                         //  94 IRQ 78 (reserved)
    0,                         //  95 IRQ 79 (reserved)
    0,                         //  96 IRQ 80 (reserved)
    0,                         //  97 IRQ 81 (reserved)
    0,                         //  98 IRQ 82 (reserved)
    0,                         //  99 IRQ 83 (reserved)
    0,                         // 100 IRQ 84 (reserved)
    0,                         // 101 IRQ 85 (reserved)
    0,                         // 102 IRQ 86 (reserved)
    0,                         // 103 IRQ 87 (reserved)
    0,                         // 104 IRQ 88 (reserved)
    0,                         // 105 IRQ 89 (reserved)
    0,                         // 106 IRQ 90 (reserved)
    0,                         // 107 IRQ 91 (reserved)
    IntDefaultHandler,         // 108 IRQ 92
    IntDefaultHandler,         // 109 IRQ 93
    IntDefaultHandler,         // 110 IRQ 94
    IntDefaultHandler,         // 111 IRQ 95
    IntDefaultHandler,         // 112 IRQ 96
    IntDefaultHandler,         // 113 IRQ 97
    IntDefaultHandler,         // 114 IRQ 98
    IntDefaultHandler,         // 115 IRQ 99
    IntDefaultHandler,         // 116 IRQ 100
    IntDefaultHandler,         // 117 IRQ 101
    IntDefaultHandler,         // 118 IRQ 102
    IntDefaultHandler,         // 119 IRQ 103
    IntDefaultHandler,         // 120 IRQ 104
    IntDefaultHandler,         // 121 IRQ 105
    IntDefaultHandler,         // 122 IRQ 106
    IntDefaultHandler,         // 123 IRQ 107
    IntDefaultHandler,         // 124 IRQ 108
    IntDefaultHandler,         // 125 IRQ 109
    IntDefaultHandler,         // 126 IRQ 110
    IntDefaultHandler,         // 127 IRQ 111
    IntDefaultHandler,         // 128 IRQ 112
    IntDefaultHandler,         // 129 IRQ 113
    IntDefaultHandler,         // 130 IRQ 114
    0,                         // 131 IRQ 115 (reserved)
    IntDefaultHandler,         // 132 IRQ 116
    IntDefaultHandler,         // 133 IRQ 117
    IntDefaultHandler,         // 134 IRQ 118
    IntDefaultHandler,         // 135 IRQ 119
    IntDefaultHandler,         // 136 IRQ 120
    IntDefaultHandler,         // 137 IRQ 121
    IntDefaultHandler,         // 138 IRQ 122
    IntDefaultHandler,         // 139 IRQ 123
    IntDefaultHandler,         // 140 IRQ 124
    IntDefaultHandler,         // 141 IRQ 125
    IntDefaultHandler,         // 142 IRQ 126
    IntDefaultHandler,         // 143 IRQ 127
    IntDefaultHandler,         // 144 IRQ 128
    IntDefaultHandler,         // 145 IRQ 129
    IntDefaultHandler,         // 146 IRQ 130
    IntDefaultHandler,         // 147 IRQ 131
    IntDefaultHandler,         // 148 IRQ 132
    IntDefaultHandler,         // 149 IRQ 133
    IntDefaultHandler,         // 150 IRQ 134
    IntDefaultHandler,         // 151 IRQ 135
    IntDefaultHandler,         // 152 IRQ 136
    IntDefaultHandler,         // 153 IRQ 137
    IntDefaultHandler,         // 154 IRQ 138
};

static_assert(sizeof(g_pfnVectors) / sizeof(g_pfnVectors[0]) == 155,
              "the navigation image's vector table has 155 words (exceptions 0..154)");

// Reset: straight into the run-time start-up (FPU access, stack, RAM, constructors, main).
extern "C" void ResetISR(void) { vorelRuntimeStart(); }

// NMI: nothing can be done; stop here for a debugger.
extern "C" void NmiSR(void) {
    for (;;) {
    }
}

// Hard fault: stop here. A debugger that sets `exit` to non-zero lets the handler return, to
// step back to the faulting instruction.
extern "C" void FaultISR(void) {
    volatile int exit = 0;
    while (exit == 0) {
    }
}

// Every exception or interrupt without a handler of its own.
extern "C" void IntDefaultHandler(void) {
    for (;;) {
    }
}
