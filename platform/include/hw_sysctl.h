// System control registers (offsets from SYSCTL_BASE), as the register description names them,
// for the registers the drivers use. Reset values that matter (not in the register file):
// RCC 0x078E3AD1 (PIOSC, PLL bypassed and powered down, no divider: 16 MHz) and RCC2 0x07C06810
// (USERCC2 clear, so RCC rules). The per-peripheral reset, clock-gate and ready registers come in
// groups 4 bytes apart from SRWD (0x500), RCGCWD (0x600) and PRWD (0xA00); bit n is instance n.
//
// Offsets are PERIPH_O_REG. Fields are PERIPH_REG_FIELD as masks in place; a field wider than
// one bit also has PERIPH_REG_FIELD_S, its lowest bit; named field values are in place too.
#pragma once

// Device Identification 0
#define SYSCTL_O_DID0                0x000u
// The named values are already in place, so mask first and compare for equality. MIN_0 and
// MAJ_REVA are zero, so ANDing with them can never match. A DID0 of 0x10050102, for instance,
// splits into VER_1, CLASS_BLIZZARD, MAJ_REVB and MIN_2.
#define SYSCTL_DID0_MIN              0x000000FFu
#define SYSCTL_DID0_MIN_S            0
#define SYSCTL_DID0_MIN_0            0x00000000u
#define SYSCTL_DID0_MIN_1            0x00000001u
#define SYSCTL_DID0_MIN_2            0x00000002u
#define SYSCTL_DID0_MAJ              0x0000FF00u
#define SYSCTL_DID0_MAJ_S            8
#define SYSCTL_DID0_MAJ_REVA         0x00000000u
#define SYSCTL_DID0_MAJ_REVB         0x00000100u
#define SYSCTL_DID0_MAJ_REVC         0x00000200u
#define SYSCTL_DID0_CLASS            0x00FF0000u
#define SYSCTL_DID0_CLASS_S          16
#define SYSCTL_DID0_CLASS_BLIZZARD   0x00050000u
#define SYSCTL_DID0_VER              0x70000000u
#define SYSCTL_DID0_VER_S            28
#define SYSCTL_DID0_VER_1            0x10000000u

// Device Identification 1
#define SYSCTL_O_DID1                0x004u
// Two bits but three named codes, so a switch over this field needs a default case for 3.
#define SYSCTL_DID1_QUAL             0x00000003u
#define SYSCTL_DID1_QUAL_S           0
#define SYSCTL_DID1_QUAL_ES          0x00000000u
#define SYSCTL_DID1_QUAL_PP          0x00000001u
#define SYSCTL_DID1_QUAL_FQ          0x00000002u
#define SYSCTL_DID1_ROHS             0x00000004u
#define SYSCTL_DID1_PKG              0x00000018u
#define SYSCTL_DID1_PKG_S            3
#define SYSCTL_DID1_PKG_SOIC         0x00000000u
#define SYSCTL_DID1_PKG_QFP          0x00000008u
#define SYSCTL_DID1_PKG_BGA          0x00000010u
#define SYSCTL_DID1_TEMP             0x000000E0u
#define SYSCTL_DID1_TEMP_S           5
#define SYSCTL_DID1_TEMP_C           0x00000000u
#define SYSCTL_DID1_TEMP_I           0x00000020u
#define SYSCTL_DID1_TEMP_E           0x00000040u
// The codes do not rise with the pin count: 0x4000 >> 13 = 2 means 100 pins, while 0x6000 >> 13 =
// 3 means 64. Compare for equality, never with less-than.
#define SYSCTL_DID1_PINCNT           0x0000E000u
#define SYSCTL_DID1_PINCNT_S         13
#define SYSCTL_DID1_PINCNT_28        0x00000000u
#define SYSCTL_DID1_PINCNT_48        0x00002000u
#define SYSCTL_DID1_PINCNT_100       0x00004000u
#define SYSCTL_DID1_PINCNT_64        0x00006000u
#define SYSCTL_DID1_PINCNT_144       0x00008000u
#define SYSCTL_DID1_PINCNT_157       0x0000A000u
// No part numbers are named here. Shift the masked value right by 16 before comparing it with a
// plain number.
#define SYSCTL_DID1_PRTNO            0x00FF0000u
#define SYSCTL_DID1_PRTNO_S          16
#define SYSCTL_DID1_FAM              0x0F000000u
#define SYSCTL_DID1_FAM_S            24
// Four bits wide here, but three in DID0 (SYSCTL_DID0_VER), so the two masks are not
// interchangeable.
#define SYSCTL_DID1_VER              0xF0000000u
#define SYSCTL_DID1_VER_S            28

// Raw Interrupt Status
#define SYSCTL_O_RIS                 0x050u
// Raw bits are set whatever IMC holds, so start-up code can poll PLLLRIS or MOSCPUPRIS with the
// interrupts masked. The five sources keep the same bit positions in RIS, IMC and MISC.
#define SYSCTL_RIS_MOFRIS            0x00000008u
#define SYSCTL_RIS_PLLLRIS           0x00000040u
#define SYSCTL_RIS_USBPLLLRIS        0x00000080u
#define SYSCTL_RIS_MOSCPUPRIS        0x00000100u
#define SYSCTL_RIS_VDDARIS           0x00000400u

// Interrupt Mask Control
#define SYSCTL_O_IMC                 0x054u
// A set bit lets the raw event through to INT_SYSCTL; a clear bit only holds the interrupt back
// and leaves RIS alone.
#define SYSCTL_IMC_MOFIM             0x00000008u
#define SYSCTL_IMC_PLLLIM            0x00000040u
#define SYSCTL_IMC_USBPLLLIM         0x00000080u
#define SYSCTL_IMC_MOSCPUPIM         0x00000100u
#define SYSCTL_IMC_VDDAIM            0x00000400u

// Masked Interrupt Status and Clear
#define SYSCTL_O_MISC                0x058u
// Writing 1 clears an event, so acknowledge with a plain write and not a read-modify-write. If
// MISC reads 0x140, writing 0x40 drops the PLL lock event alone, while ORing 0x40 into the
// register writes 0x140 back and loses the oscillator event too.
#define SYSCTL_MISC_MOFMIS           0x00000008u
#define SYSCTL_MISC_PLLLMIS          0x00000040u
#define SYSCTL_MISC_USBPLLLMIS       0x00000080u
#define SYSCTL_MISC_MOSCPUPMIS       0x00000100u
#define SYSCTL_MISC_VDDAMIS          0x00000400u

// Reset Cause
#define SYSCTL_O_RESC                0x05Cu
// Causes can pile up, so test bit by bit: 0x12 is a power-on reset and a software reset together.
// Unlike MISC, these are cleared by writing 0 to them.
#define SYSCTL_RESC_EXT              0x00000001u
#define SYSCTL_RESC_POR              0x00000002u
#define SYSCTL_RESC_BOR              0x00000004u
#define SYSCTL_RESC_WDT0             0x00000008u
#define SYSCTL_RESC_SW               0x00000010u
#define SYSCTL_RESC_WDT1             0x00000020u
// Bit 16 is lost if the reset cause is kept in a 16-bit variable.
#define SYSCTL_RESC_MOSCFAIL         0x00010000u

// Run-Mode Clock Configuration
#define SYSCTL_O_RCC                 0x060u
// Set means off, and the reset value of RCC has it set. Clear it and wait for
// SYSCTL_RIS_MOSCPUPRIS before selecting OSCSRC_MAIN, or the system is switched to a clock that is
// not running yet.
#define SYSCTL_RCC_MOSCDIS           0x00000001u
// Two bits, so the 32 kHz source cannot be selected here; that takes the three-bit OSCSRC2 field
// in RCC2.
#define SYSCTL_RCC_OSCSRC            0x00000030u
#define SYSCTL_RCC_OSCSRC_S          4
#define SYSCTL_RCC_OSCSRC_MAIN       0x00000000u
#define SYSCTL_RCC_OSCSRC_INT        0x00000010u
#define SYSCTL_RCC_OSCSRC_INT4       0x00000020u
#define SYSCTL_RCC_OSCSRC_30         0x00000030u
// Must match the crystal that is fitted, because the PLL settings follow from this code. RCC2 has
// no such field, so this one still counts when USERCC2 is set. The codes are steps, not
// frequencies: 0x540 >> 6 = 21 stands for 16 MHz.
#define SYSCTL_RCC_XTAL              0x000007C0u
#define SYSCTL_RCC_XTAL_S            6
#define SYSCTL_RCC_XTAL_4MHZ         0x00000180u
#define SYSCTL_RCC_XTAL_4_09MHZ      0x000001C0u
#define SYSCTL_RCC_XTAL_4_91MHZ      0x00000200u
#define SYSCTL_RCC_XTAL_5MHZ         0x00000240u
#define SYSCTL_RCC_XTAL_5_12MHZ      0x00000280u
#define SYSCTL_RCC_XTAL_6MHZ         0x000002C0u
#define SYSCTL_RCC_XTAL_6_14MHZ      0x00000300u
#define SYSCTL_RCC_XTAL_7_37MHZ      0x00000340u
#define SYSCTL_RCC_XTAL_8MHZ         0x00000380u
#define SYSCTL_RCC_XTAL_8_19MHZ      0x000003C0u
#define SYSCTL_RCC_XTAL_10MHZ        0x00000400u
#define SYSCTL_RCC_XTAL_12MHZ        0x00000440u
#define SYSCTL_RCC_XTAL_12_2MHZ      0x00000480u
#define SYSCTL_RCC_XTAL_13_5MHZ      0x000004C0u
#define SYSCTL_RCC_XTAL_14_3MHZ      0x00000500u
#define SYSCTL_RCC_XTAL_16MHZ        0x00000540u
#define SYSCTL_RCC_XTAL_16_3MHZ      0x00000580u
#define SYSCTL_RCC_XTAL_18MHZ        0x000005C0u
#define SYSCTL_RCC_XTAL_20MHZ        0x00000600u
#define SYSCTL_RCC_XTAL_24MHZ        0x00000640u
#define SYSCTL_RCC_XTAL_25MHZ        0x00000680u
// Keep this set while the PLL is powered up and configured, and clear it only after lock; clearing
// it sooner would run the system from an unstable clock.
#define SYSCTL_RCC_BYPASS            0x00000800u
#define SYSCTL_RCC_PWRDN             0x00002000u
// The divisor is 2 to the power of code + 1: 0x00060000 >> 17 = 3 gives 16. Codes 6 and 7 have no
// name here, and the reset value of RCC holds 7.
#define SYSCTL_RCC_PWMDIV            0x000E0000u
#define SYSCTL_RCC_PWMDIV_S          17
#define SYSCTL_RCC_PWMDIV_2          0x00000000u
#define SYSCTL_RCC_PWMDIV_4          0x00020000u
#define SYSCTL_RCC_PWMDIV_8          0x00040000u
#define SYSCTL_RCC_PWMDIV_16         0x00060000u
#define SYSCTL_RCC_PWMDIV_32         0x00080000u
#define SYSCTL_RCC_PWMDIV_64         0x000A0000u
// PWMDIV has no effect until this bit is set.
#define SYSCTL_RCC_USEPWMDIV         0x00100000u
// Switches the system divider in. It is clear at reset, which is why SYSDIV reading 15 then does
// not slow the 16 MHz clock. RCC2 has no counterpart, so set it here even when SYSDIV2 supplies
// the divisor.
#define SYSCTL_RCC_USESYSDIV         0x00400000u
// Holds the divisor minus one: a field of 3 (0x01800000) divides by 4.
#define SYSCTL_RCC_SYSDIV            0x07800000u
#define SYSCTL_RCC_SYSDIV_S          23
// When set, sleep modes take their clock gates from the sleep and deep-sleep gating registers
// instead of the RCGC group.
#define SYSCTL_RCC_ACG               0x08000000u

// Run-Mode Clock Configuration 2
#define SYSCTL_O_RCC2                0x070u
// One bit wider than OSCSRC in RCC, and its top bit falls where RCC keeps the lowest bit of XTAL,
// so do not apply this mask to RCC. The first four codes match those of RCC.
#define SYSCTL_RCC2_OSCSRC2          0x00000070u
#define SYSCTL_RCC2_OSCSRC2_S        4
#define SYSCTL_RCC2_OSCSRC2_MO       0x00000000u
#define SYSCTL_RCC2_OSCSRC2_IO       0x00000010u
#define SYSCTL_RCC2_OSCSRC2_IO4      0x00000020u
#define SYSCTL_RCC2_OSCSRC2_30       0x00000030u
#define SYSCTL_RCC2_OSCSRC2_32       0x00000070u
// Same position as BYPASS in RCC, and it replaces that bit once USERCC2 is set. The same holds for
// PWRDN2 and PWRDN.
#define SYSCTL_RCC2_BYPASS2          0x00000800u
#define SYSCTL_RCC2_PWRDN2           0x00002000u
// Powers down the separate USB PLL, whose lock shows in SYSCTL_RIS_USBPLLLRIS and not in PLLLRIS.
#define SYSCTL_RCC2_USBPWRDN         0x00004000u
// Extends SYSDIV2 at the low end when DIV400 is set, giving a seven-bit divisor-minus-one in bits
// 28:22. For 80 MHz from 400 MHz the divisor is 5, so 4 << 22 = 0x01000000: SYSDIV2 is 2 and this
// bit is 0.
#define SYSCTL_RCC2_SYSDIV2LSB       0x00400000u
// Six bits against four in RCC. Its upper part covers the ACG position of RCC, so the two layouts
// must not be mixed.
#define SYSCTL_RCC2_SYSDIV2          0x1F800000u
#define SYSCTL_RCC2_SYSDIV2_S        23
#define SYSCTL_RCC2_DIV400           0x40000000u
// Makes RCC2 override the matching RCC fields. The reset value of RCC2 also selects the internal
// oscillator with the PLL bypassed, so setting this bit alone leaves the clock source as it was.
#define SYSCTL_RCC2_USERCC2          0x80000000u

// Main Oscillator Control
#define SYSCTL_O_MOSCCTL             0x07Cu
// Turns on monitoring of the main oscillator. With MOSCIM clear a failure resets the part and
// leaves SYSCTL_RESC_MOSCFAIL set; with MOSCIM set it raises MOFRIS instead.
#define SYSCTL_MOSCCTL_CVAL          0x00000001u
#define SYSCTL_MOSCCTL_MOSCIM        0x00000002u
#define SYSCTL_MOSCCTL_NOXTAL        0x00000004u

// PLL Frequency 0
#define SYSCTL_O_PLLFREQ0            0x160u
// The PLL multiplier is MINT + MFRAC / 1024, so an MFRAC of 512 adds one half.
#define SYSCTL_PLLFREQ0_MINT         0x000003FFu
#define SYSCTL_PLLFREQ0_MINT_S       0
#define SYSCTL_PLLFREQ0_MFRAC        0x000FFC00u
#define SYSCTL_PLLFREQ0_MFRAC_S      10

// PLL Frequency 1
#define SYSCTL_O_PLLFREQ1            0x164u
// N and Q are both stored minus one and divide the PLL input. With 16 MHz in, N = 1, Q = 0 and a
// multiplier of 50, the PLL runs at 16 / 2 * 50 = 400 MHz.
#define SYSCTL_PLLFREQ1_N            0x0000001Fu
#define SYSCTL_PLLFREQ1_N_S          0
#define SYSCTL_PLLFREQ1_Q            0x00001F00u
#define SYSCTL_PLLFREQ1_Q_S          8

// PLL Status
#define SYSCTL_O_PLLSTAT             0x168u
// Shows the present lock state, whereas SYSCTL_RIS_PLLLRIS is latched until it is cleared through
// MISC.
#define SYSCTL_PLLSTAT_LOCK          0x00000001u

// System Properties
#define SYSCTL_O_SYSPROP             0x14Cu
// Tells only that the FPU exists. Code must still open CP10 and CP11 in CPACR before the first
// floating-point instruction, or that instruction faults.
#define SYSCTL_SYSPROP_FPU           0x00000001u

// Watchdog Timer Software Reset
#define SYSCTL_O_SRWD                0x500u
// A block stays in reset while its bit is 1, so set the bit and then clear it. Reset loses the
// block's configuration.
#define SYSCTL_SRWD_R0               0x00000001u
#define SYSCTL_SRWD_R1               0x00000002u

// Timer Software Reset
#define SYSCTL_O_SRTIMER             0x504u
// One bit resets a whole timer block, both its A and B halves.
#define SYSCTL_SRTIMER_R0            0x00000001u
#define SYSCTL_SRTIMER_R1            0x00000002u
#define SYSCTL_SRTIMER_R2            0x00000004u
#define SYSCTL_SRTIMER_R3            0x00000008u
#define SYSCTL_SRTIMER_R4            0x00000010u
#define SYSCTL_SRTIMER_R5            0x00000020u

// General-Purpose Input/Output Software Reset
#define SYSCTL_O_SRGPIO              0x508u
// Instances 0 to 5 are ports A to F, so port F is R5, 0x20.
#define SYSCTL_SRGPIO_R0             0x00000001u
#define SYSCTL_SRGPIO_R1             0x00000002u
#define SYSCTL_SRGPIO_R2             0x00000004u
#define SYSCTL_SRGPIO_R3             0x00000008u
#define SYSCTL_SRGPIO_R4             0x00000010u
#define SYSCTL_SRGPIO_R5             0x00000020u

// Hibernation Software Reset
#define SYSCTL_O_SRHIB               0x514u
#define SYSCTL_SRHIB_R0              0x00000001u

// Universal Asynchronous Receiver/Transmitter Software Reset
#define SYSCTL_O_SRUART              0x518u
// The instance bit is shared by the three groups: UART3 is 0x08 at 0x518 (reset), 0x618 (clock)
// and 0xA18 (ready).
#define SYSCTL_SRUART_R0             0x00000001u
#define SYSCTL_SRUART_R1             0x00000002u
#define SYSCTL_SRUART_R2             0x00000004u
#define SYSCTL_SRUART_R3             0x00000008u
#define SYSCTL_SRUART_R4             0x00000010u
#define SYSCTL_SRUART_R5             0x00000020u
#define SYSCTL_SRUART_R6             0x00000040u
#define SYSCTL_SRUART_R7             0x00000080u

// Universal Serial Bus Software Reset
#define SYSCTL_O_SRUSB               0x528u
#define SYSCTL_SRUSB_R0              0x00000001u

// Watchdog Timer Run Mode Clock Gating Control
#define SYSCTL_O_RCGCWD              0x600u
// Set bits with a read-modify-write, since a plain write would stop the clocks of the other
// instances. Touching the registers of a block whose clock is off causes a bus fault.
#define SYSCTL_RCGCWD_R0             0x00000001u
#define SYSCTL_RCGCWD_R1             0x00000002u

// Timer Run Mode Clock Gating Control
#define SYSCTL_O_RCGCTIMER           0x604u
#define SYSCTL_RCGCTIMER_R0          0x00000001u
#define SYSCTL_RCGCTIMER_R1          0x00000002u
#define SYSCTL_RCGCTIMER_R2          0x00000004u
#define SYSCTL_RCGCTIMER_R3          0x00000008u
#define SYSCTL_RCGCTIMER_R4          0x00000010u
#define SYSCTL_RCGCTIMER_R5          0x00000020u

// General-Purpose Input/Output Run Mode Clock Gating Control
#define SYSCTL_O_RCGCGPIO            0x608u
// A port needs its clock before its pins can be configured, even when the pins serve another
// peripheral such as a UART.
#define SYSCTL_RCGCGPIO_R0           0x00000001u
#define SYSCTL_RCGCGPIO_R1           0x00000002u
#define SYSCTL_RCGCGPIO_R2           0x00000004u
#define SYSCTL_RCGCGPIO_R3           0x00000008u
#define SYSCTL_RCGCGPIO_R4           0x00000010u
#define SYSCTL_RCGCGPIO_R5           0x00000020u

// Hibernation Run Mode Clock Gating Control
#define SYSCTL_O_RCGCHIB             0x614u
#define SYSCTL_RCGCHIB_R0            0x00000001u

// Universal Asynchronous Receiver/Transmitter Run Mode Clock Gating Control
#define SYSCTL_O_RCGCUART            0x618u
#define SYSCTL_RCGCUART_R0           0x00000001u
#define SYSCTL_RCGCUART_R1           0x00000002u
#define SYSCTL_RCGCUART_R2           0x00000004u
#define SYSCTL_RCGCUART_R3           0x00000008u
#define SYSCTL_RCGCUART_R4           0x00000010u
#define SYSCTL_RCGCUART_R5           0x00000020u
#define SYSCTL_RCGCUART_R6           0x00000040u
#define SYSCTL_RCGCUART_R7           0x00000080u

// Universal Serial Bus Run Mode Clock Gating Control
#define SYSCTL_O_RCGCUSB             0x628u
#define SYSCTL_RCGCUSB_R0            0x00000001u

// Watchdog Timer Peripheral Ready
#define SYSCTL_O_PRWD                0xA00u
// After setting the RCGC bit, poll the matching bit here until it reads 1 before the first
// register access; the block is not ready at once.
#define SYSCTL_PRWD_R0               0x00000001u
#define SYSCTL_PRWD_R1               0x00000002u

// Timer Peripheral Ready
#define SYSCTL_O_PRTIMER             0xA04u
#define SYSCTL_PRTIMER_R0            0x00000001u
#define SYSCTL_PRTIMER_R1            0x00000002u
#define SYSCTL_PRTIMER_R2            0x00000004u
#define SYSCTL_PRTIMER_R3            0x00000008u
#define SYSCTL_PRTIMER_R4            0x00000010u
#define SYSCTL_PRTIMER_R5            0x00000020u

// General-Purpose Input/Output Peripheral Ready
#define SYSCTL_O_PRGPIO              0xA08u
// Same bit as in RCGCGPIO: enabling port F means setting 0x20 there, then waiting for 0x20 here.
#define SYSCTL_PRGPIO_R0             0x00000001u
#define SYSCTL_PRGPIO_R1             0x00000002u
#define SYSCTL_PRGPIO_R2             0x00000004u
#define SYSCTL_PRGPIO_R3             0x00000008u
#define SYSCTL_PRGPIO_R4             0x00000010u
#define SYSCTL_PRGPIO_R5             0x00000020u

// Hibernation Peripheral Ready
#define SYSCTL_O_PRHIB               0xA14u
#define SYSCTL_PRHIB_R0              0x00000001u

// Universal Asynchronous Receiver/Transmitter Peripheral Ready
#define SYSCTL_O_PRUART              0xA18u
#define SYSCTL_PRUART_R0             0x00000001u
#define SYSCTL_PRUART_R1             0x00000002u
#define SYSCTL_PRUART_R2             0x00000004u
#define SYSCTL_PRUART_R3             0x00000008u
#define SYSCTL_PRUART_R4             0x00000010u
#define SYSCTL_PRUART_R5             0x00000020u
#define SYSCTL_PRUART_R6             0x00000040u
#define SYSCTL_PRUART_R7             0x00000080u

// Universal Serial Bus Peripheral Ready
#define SYSCTL_O_PRUSB               0xA28u
// Covers the register interface only; the USB PLL has its own lock flag in RIS.
#define SYSCTL_PRUSB_R0              0x00000001u
