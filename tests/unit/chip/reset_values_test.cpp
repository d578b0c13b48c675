// Reset values through the bus, one line per register, from the part's documentation (not the
// register description file, whose reset values are all zero).
#include "chip_fixture.h"

namespace chiptest {
namespace {

// One expected reset value at an absolute bus address. The name serves only to identify the row
// when a check fails.
struct ResetCase {
    uint32_t addr;
    const char *name;
    uint32_t value;
};

// Rows may stand in any order, because the test sorts them into two passes by address. A row for a
// peripheral needs its gate opened by clockAll() or on from reset, as the hibernation module's is;
// otherwise the read faults.
const ResetCase kResetCases[] = {
    {kSysCtl + 0x060, "RCC", 0x078E3AD1},
    {kSysCtl + 0x070, "RCC2", 0x07C06810},
    {kSysCtl + 0x160, "PLLFREQ0", 0x00000032},
    {kSysCtl + 0x164, "PLLFREQ1", 0x00000001},
    {kSysCtl + 0x168, "PLLSTAT", 0},
    {kSysCtl + 0x614, "RCGCHIB", 1},
    {kSysCtl + 0xA14, "PRHIB", 1},
    {kSysCtl + 0x618, "RCGCUART", 0},
    {kSysCtl + 0x100, "RCGC0 (HIB mirrored)", 0x40},
    {kUart0 + 0x018, "UART FR", 0x90},
    {kUart0 + 0x030, "UART CTL", 0x300},
    {kUart0 + 0x034, "UART IFLS", 0x12},
    {kUart0 + 0x02C, "UART LCRH", 0},
    {kUart0 + 0x038, "UART IM", 0},
    {0x40004000 + 0x52C, "GPIOA PCTL", 0x00222211},
    {0x40005000 + 0x52C, "GPIOB PCTL", 0x00003300},
    {0x40006000 + 0x420, "GPIOC AFSEL", 0x0F},
    {0x40006000 + 0x51C, "GPIOC DEN", 0x0F},
    {0x40006000 + 0x510, "GPIOC PUR", 0x0F},
    {0x40006000 + 0x524, "GPIOC CR", 0xF0},
    {0x40007000 + 0x524, "GPIOD CR", 0x7F},
    {kGpioF + 0x524, "GPIOF CR", 0xFE},
    {kGpioF + 0x520, "GPIOF LOCK", 1},
    {kGpioF + 0x500, "GPIOF DR2R", 0xFF},
    {kGpioF + 0x400, "GPIOF DIR", 0},
    {kGpioF + 0x51C, "GPIOF DEN", 0},
    {kTimer0 + 0x000, "TIMER CFG", 0},
    {kTimer0 + 0x028, "TIMER TAILR", 0xFFFFFFFF},
    {kTimer0 + 0x048, "TIMER TAR", 0xFFFFFFFF},
    {kTimer0 + 0x050, "TIMER TAV", 0xFFFFFFFF},
    {kHib + 0x010, "HIB CTL", 0x80002000},
    {kHib + 0x024, "HIB RTCT", 0x7FFF},
    {0xE000ED00, "CPUID", 0x410FC241},
    {0xE000ED08, "VTOR", 0},
    {0xE000ED0C, "AIRCR", 0xFA050000},
    {0xE000ED14, "CCR", 0x200},
    {0xE000ED88, "CPACR", 0},
    {0xE000EF34, "FPCCR", 0xC0000000},
    {0xE000E010, "STCTRL", 0x4},
    {0xE000E100, "NVIC ISER0", 0},
};

TEST_F(ChipTest, RegistersResetToTheDocumentedValues) {
    // System control first: the gates themselves are part of the reset state.
    auto inSysCtl = [](const ResetCase &c) { return c.addr >= kSysCtl && c.addr < kSysCtl + 0x1000; };
    // This pass must come before clockAll(), which writes the gate registers themselves: RCGCUART
    // would read 0xFF afterwards instead of its reset value 0.
    for (const ResetCase &c : kResetCases) {
        if (inSysCtl(c)) {
            EXPECT_EQ(rd(c.addr), c.value) << c.name;
        }
    }
    clockAll();
    // Everything outside the 4 KB system control block, including the core's own registers at
    // 0xE000E000 and up. clockAll() writes only gates, so these registers are still as reset left
    // them.
    for (const ResetCase &c : kResetCases) {
        if (!inSysCtl(c)) {
            EXPECT_EQ(rd(c.addr), c.value) << c.name;
        }
    }
}

TEST_F(ChipTest, ResetValuesComeBackAfterAPeripheralReset) {
    clockAll();
    // Both values differ from reset (0x300 and 0x12), so the checks at the end cannot pass unless
    // the reset really took place.
    wr(kUart1 + 0x030, 0x301);
    wr(kUart1 + 0x034, 0x00);
    // Bit n of this register holds UART n in reset, so 0x02 is UART1 alone.
    wr(kSysCtl + 0x518, 0x02); // SRUART: UART1 into reset ...
    wr(kSysCtl + 0x518, 0x00); // ... and out again
    // After leaving reset the UART needs the same three clocks as after its gate opens before it
    // may be accessed.
    chip.step(3);
    EXPECT_EQ(rd(kUart1 + 0x030), 0x300u);
    EXPECT_EQ(rd(kUart1 + 0x034), 0x12u);
}

} // namespace
} // namespace chiptest
