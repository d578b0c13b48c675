// Cortex-M4 system control space fields (ARMv7-M architecture, B3.2-B3.4): the NVIC enable and
// pending banks, the SCB registers the drivers touch, SysTick and the FPU context registers.
// The register addresses themselves are in hw_memmap.h (NVIC_EN0 ... FPU_FPCAR).
//
// Device interrupt k (vector number 16 + k) is bit k % 32 of bank k / 32 of every NVIC bank:
// EN (set-enable, reads the enable state), DIS (clear-enable), PEND, UNPEND, ACTIVE.
#pragma once

#define NVIC_BANK_STRIDE             4u
#define NVIC_PRI_BITS                3 // priority bits implemented in each PRIn byte (7:5)

// Interrupt Control and State
#define SCB_ICSR_VECTACTIVE          0x000001FFu
#define SCB_ICSR_VECTACTIVE_S        0
#define SCB_ICSR_VECTPENDING         0x001FF000u // bits 20:12; this part needs 8 of them
#define SCB_ICSR_VECTPENDING_S       12
#define SCB_ICSR_PENDSTCLR           0x02000000u
#define SCB_ICSR_PENDSTSET           0x04000000u
#define SCB_ICSR_PENDSVCLR           0x08000000u
#define SCB_ICSR_PENDSVSET           0x10000000u
#define SCB_ICSR_NMIPENDSET          0x80000000u

// Vector Table Offset: bits 31:7 hold the table address. The table must also be aligned to its
// size rounded up to a power of two: 155 words -> 256 words -> 1024 bytes.
#define SCB_VTOR_TBLOFF              0xFFFFFF80u

// Application Interrupt and Reset Control: writes need VECTKEY in 31:16.
#define SCB_AIRCR_VECTKEY            0x05FA0000u
#define SCB_AIRCR_VECTKEY_M          0xFFFF0000u
#define SCB_AIRCR_SYSRESETREQ        0x00000004u
#define SCB_AIRCR_PRIGROUP           0x00000700u
#define SCB_AIRCR_PRIGROUP_S         8

// Configuration and Control (reset 0x200: 8-byte stack alignment on exception entry)
#define SCB_CCR_UNALIGN_TRP          0x00000008u
#define SCB_CCR_DIV_0_TRP            0x00000010u
#define SCB_CCR_STKALIGN             0x00000200u

// System Handler Control and State: the configurable fault enables.
#define SCB_SHCSR_MEMFAULTENA        0x00010000u
#define SCB_SHCSR_BUSFAULTENA        0x00020000u
#define SCB_SHCSR_USGFAULTENA        0x00040000u

// Coprocessor Access Control: CP10 and CP11 (the FPU), 0b11 = full access. Reset 0.
#define SCB_CPACR_CP10               0x00300000u
#define SCB_CPACR_CP10_S             20
#define SCB_CPACR_CP11               0x00C00000u
#define SCB_CPACR_CP11_S             22

// FP Context Control (reset 0xC0000000: automatic and lazy state preservation both on)
#define FPU_FPCCR_LSPACT             0x00000001u
#define FPU_FPCCR_LSPEN              0x40000000u
#define FPU_FPCCR_ASPEN              0x80000000u

// SysTick: control and status, reload (24 bits), current value.
#define SYST_CSR                     0xE000E010u
#define SYST_RVR                     0xE000E014u
#define SYST_CVR                     0xE000E018u
#define SYST_CSR_ENABLE              0x00000001u
#define SYST_CSR_TICKINT             0x00000002u
#define SYST_CSR_CLKSOURCE           0x00000004u
#define SYST_CSR_COUNTFLAG           0x00010000u
