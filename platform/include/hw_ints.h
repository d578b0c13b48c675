// Exception and interrupt numbers as vector-table word indices: device interrupt k is 16 + k.
// IntEnable/IntDisable take these numbers.
#pragma once

#define FAULT_NMI 2
#define FAULT_HARD 3
#define FAULT_MPU 4
#define FAULT_BUS 5
#define FAULT_USAGE 6
#define FAULT_SVCALL 11
#define FAULT_DEBUG 12
#define FAULT_PENDSV 14
#define FAULT_SYSTICK 15

#define INT_GPIOA 16
#define INT_GPIOB 17
#define INT_GPIOC 18
#define INT_GPIOD 19
#define INT_GPIOE 20
#define INT_UART0 21
#define INT_UART1 22
#define INT_TIMER0A 35
#define INT_TIMER0B 36
#define INT_TIMER1A 37
#define INT_TIMER1B 38
#define INT_TIMER2A 39
#define INT_TIMER2B 40
#define INT_SYSCTL 44
#define INT_GPIOF 46
#define INT_UART2 49
#define INT_TIMER3A 51
#define INT_TIMER3B 52
#define INT_HIBERNATE 59
#define INT_USB0 60
#define INT_UART3 75
#define INT_UART4 76
#define INT_UART5 77
#define INT_UART6 78
#define INT_UART7 79
#define INT_TIMER4A 86
#define INT_TIMER4B 87
#define INT_TIMER5A 108
#define INT_TIMER5B 109

// The navigation image's vector table has 155 words (exceptions 0..154).
#define NUM_INTERRUPTS 155
