// NVIC pending/active/level behaviour and the system control block's registers.
#include "chip_fixture.h"

namespace chiptest {
namespace {

constexpr uint32_t kIser = 0xE000E100, kIcer = 0xE000E180, kIspr = 0xE000E200, kIcpr = 0xE000E280,
                   kIabr = 0xE000E300, kIpr = 0xE000E400;
constexpr int kUart1Irq = 6; // exception 22

TEST_F(ChipTest, EnablePendAndClearThroughTheRegisters) {
    wr(kIser, 1u << kUart1Irq);
    EXPECT_EQ(rd(kIser), 1u << kUart1Irq);
    EXPECT_EQ(rd(kIcer), 1u << kUart1Irq) << "ICER reads the enables too";
    // highestPending() gives an exception number, or -1 when no enabled interrupt is pending.
    EXPECT_EQ(chip.nvic.highestPending(), -1);
    wr(kIspr, 1u << kUart1Irq);
    EXPECT_EQ(chip.nvic.highestPending(), 22);
    wr(kIcpr, 1u << kUart1Irq);
    EXPECT_EQ(chip.nvic.highestPending(), -1);
    // Each word holds 32 interrupts, so interrupt 70 is bit 6 of the word at +8. That is the same
    // bit as UART1 in the first word, so mixing up the words would show. Its exception number is
    // 70 + 16 = 86.
    wr(kIspr + 8, 1u << (70 - 64)); // timer 4A, third word
    EXPECT_TRUE(chip.nvic.pending(70));
    EXPECT_EQ(chip.nvic.highestPending(), -1) << "pending but not enabled";
    wr(kIser + 8, 1u << 6);
    EXPECT_EQ(chip.nvic.highestPending(), 86);
    wr(kIcer + 8, 1u << 6);
    EXPECT_EQ(chip.nvic.highestPending(), -1);
}

TEST_F(ChipTest, LevelLineRependsWhileHighAndLatchesEvenIfItDrops) {
    chip::Nvic &n = chip.nvic;
    wr(kIser, 1u << kUart1Irq);
    n.setLine(kUart1Irq, true);
    ASSERT_EQ(n.highestPending(), 22);
    // acknowledge() and complete() take the exception number, while setLine() and active() take
    // the interrupt number.
    n.acknowledge(22);
    EXPECT_TRUE(n.active(kUart1Irq));
    EXPECT_EQ(rd(kIabr), 1u << kUart1Irq);
    EXPECT_EQ(n.highestPending(), -1) << "active: not taken again";
    // The line is still high when the handler ends, so the interrupt becomes pending again. In the
    // second round the line drops before complete(), and nothing is left.
    n.complete(22); // handler returned without clearing the source
    EXPECT_EQ(n.highestPending(), 22);
    n.acknowledge(22);
    n.setLine(kUart1Irq, false); // handler clears the source
    n.complete(22);
    EXPECT_EQ(n.highestPending(), -1);

    n.setLine(kUart1Irq, true);
    // The rising line latches the pending state, and lowering it does not take that back. Only
    // being taken or an ICPR write does.
    n.setLine(kUart1Irq, false); // dropped before being taken: stays pending
    EXPECT_EQ(n.highestPending(), 22);
    wr(kIcpr, 1u << kUart1Irq);
    EXPECT_EQ(n.highestPending(), -1);

    n.setLine(kUart1Irq, true);
    wr(kIcpr, 1u << kUart1Irq); // cleared while the line is still high: pending again at once
    EXPECT_EQ(n.highestPending(), 22);
}

TEST_F(ChipTest, PriorityThenNumberChoosesAndOnlyMoreUrgentPreempts) {
    chip::Nvic &n = chip.nvic;
    wr(kIser, 0xFFFFFFFF);
    n.setPending(5);
    n.setPending(6);
    EXPECT_EQ(n.highestPending(), 21) << "equal priority: lower number first";
    // Priorities are one byte per interrupt, so a byte write changes interrupt 5 alone. In the
    // word for interrupts 4 to 7 it is the second byte, hence 0x00004000.
    chip.bus.write(kIpr + 5, 0x40, 1); // UART0 less urgent
    EXPECT_EQ(rd(kIpr + 4), 0x00004000u);
    EXPECT_EQ(n.highestPending(), 22);
    n.acknowledge(22);
    EXPECT_FALSE(n.canPreempt(21)) << "0x40 does not pre-empt 0x00";
    chip.bus.write(kIpr + 5, 0x00, 1);
    EXPECT_FALSE(n.canPreempt(21)) << "equal priority does not pre-empt";
    // This changes the priority of the handler that is already active. Pre-emption compares with
    // its current value, so 0x00 now beats 0x60.
    chip.bus.write(kIpr + 6, 0x60, 1);
    EXPECT_TRUE(n.canPreempt(21));
    chip.bus.write(kIpr + 7, 0xFF, 1);
    // Only the top three bits are kept: 0xFF becomes 0xE0.
    EXPECT_EQ(n.priority(7), 0xE0) << "three priority bits";
}

TEST_F(ChipTest, IcsrShowsThePendingVector) {
    wr(kIser, 1u << kUart1Irq);
    wr(kIspr, 1u << kUart1Irq);
    uint32_t icsr = rd(0xE000ED04);
    // Bits 12 and up hold the exception number of the pending interrupt, and bit 22 says that an
    // external interrupt is pending.
    EXPECT_EQ((icsr >> 12) & 0x1FFu, 22u);
    EXPECT_EQ(icsr & (1u << 22), 1u << 22);
}

TEST_F(ChipTest, AircrNeedsItsKeyAndVtorRelocates) {
    expectFaults = true;
    wr(0xE000ED0C, 0x00000004); // no key: ignored, reported
    EXPECT_FALSE(chip.scb.resetRequested());
    EXPECT_EQ(faults.size(), 1u);
    wr(0xE000ED0C, 0x05FA0004);
    EXPECT_TRUE(chip.scb.resetRequested());
    // The key is written as 0x05FA but reads back as 0xFA05, so writing back a value just read
    // does not carry a valid key.
    EXPECT_EQ(rd(0xE000ED0C) >> 16, 0xFA05u);
    wr(0xE000ED08, 0x20000400);
    EXPECT_EQ(chip.scb.vtor(), 0x20000400u);
    // Sets both two-bit fields for coprocessors 10 and 11 to full access, which the FPU needs.
    wr(0xE000ED88, 0x00F00000);
    EXPECT_TRUE(chip.scb.fpuAccessEnabled());
    wr(0xE000ED00, 0); // CPUID is read-only
    // The second fault is the CPUID write. The first was the AIRCR write without its key.
    EXPECT_EQ(faults.size(), 2u);
}

TEST_F(ChipTest, FaultStatusIsWriteOneToClear) {
    // The first argument goes to the register at 0xE000ED28, the second to the one at 0xE000ED2C.
    chip.scb.setFaultStatus(0x00000400u | 0x00020000u, 0x40000000u); // IMPRECISERR, INVSTATE; FORCED
    EXPECT_EQ(rd(0xE000ED28), 0x00020400u);
    // Writing a 1 clears that bit alone, so 0x00020000 must survive.
    wr(0xE000ED28, 0x00000400u);
    EXPECT_EQ(rd(0xE000ED28), 0x00020000u);
    wr(0xE000ED2C, 0x40000000u);
    EXPECT_EQ(rd(0xE000ED2C), 0u);
}

} // namespace
} // namespace chiptest
