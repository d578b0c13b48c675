// Bit-band aliases: a word of 0x22000000.. stands for one bit of SRAM, a word of 0x42000000.. for
// one bit of a peripheral register (read-modify-write through the bus); the alias of a block with
// no peripheral faults as the block does.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "cpu.h"
#include "fake_board.h"

namespace {

// At 0x100, three entry points, each ending in "b .":
//   0x100 SRAM: r1 = alias of 0x20000100; set bit 3 of byte 0, bit 7 of byte 1, clear bit 0 of
//         byte 2, r4 = bit 3, r5 = bit 4, then a byte-sized alias store sets bit 1 of byte 3
//   0x116 peripheral: r1 = alias of 0x40025000; set bit 5, r4 = bit 5, r5 = bit 6
//   0x122 r4 = a word of the alias of 0x40026000 (no peripheral there)
const uint8_t kBitband[] = {0x09, 0x49, 0x01, 0x22, 0x00, 0x23, 0xca, 0x60, 0xca, 0x63, 0x0b, 0x64, 0xcc,
                            0x68, 0x0d, 0x69, 0x81, 0xf8, 0x64, 0x20, 0xfe, 0xe7, 0x05, 0x49, 0x01, 0x22,
                            0x4a, 0x61, 0x4c, 0x69, 0x8d, 0x69, 0xfe, 0xe7, 0x03, 0x49, 0x0c, 0x68, 0xfe,
                            0xe7, 0x00, 0x20, 0x00, 0x22, 0x00, 0x00, 0x4a, 0x42, 0x00, 0x00, 0x4c, 0x42};

core::ElfImage image(uint32_t entry) {
    std::vector<uint8_t> flash(0x200, 0);
    const uint32_t sp = 0x20001000, reset = entry | 1u;
    std::memcpy(&flash[0], &sp, 4);
    std::memcpy(&flash[4], &reset, 4);
    std::memcpy(&flash[0x100], kBitband, sizeof kBitband);
    return flashImage(std::move(flash));
}

struct Fixture {
    FakeBoard board;
    core::ElfImage img;
    core::Cpu cpu;
    explicit Fixture(uint32_t entry) : img(image(entry)), cpu(board, img, options()) {}
    static core::CpuOptions options() {
        core::CpuOptions o;
        o.maxCycles = 300;
        return o;
    }
};

TEST(Bitband, SramBitsThroughTheAlias) {
    Fixture r(0x100);
    const uint32_t before = 0x00010000u; // bit 0 of byte 2 set
    ASSERT_TRUE(r.cpu.writeMem(0x20000100, &before, 4));
    EXPECT_EQ(r.cpu.run(), core::StopReason::kCycleLimit);
    ASSERT_FALSE(r.cpu.fault()) << r.cpu.fault()->kind << " " << r.cpu.fault()->detail;
    EXPECT_EQ(word(r.cpu, 0x20000100), 0x02008008u);
    EXPECT_EQ(r.cpu.reg(4), 1u) << "a set bit reads as 1";
    EXPECT_EQ(r.cpu.reg(5), 0u) << "a clear bit reads as 0";
    EXPECT_EQ(word(r.cpu, 0x20000104), 0u) << "the neighbouring word untouched";
}

TEST(Bitband, PeripheralBitIsAReadModifyWrite) {
    Fixture r(0x116);
    r.board.periphReg = 0x40; // bit 6
    EXPECT_EQ(r.cpu.run(), core::StopReason::kCycleLimit);
    ASSERT_FALSE(r.cpu.fault()) << r.cpu.fault()->kind << " " << r.cpu.fault()->detail;
    EXPECT_EQ(r.board.periphReg, 0x60u);
    EXPECT_EQ(r.board.periphWrites, 1);
    EXPECT_EQ(r.cpu.reg(4), 1u);
    EXPECT_EQ(r.cpu.reg(5), 1u);
}

TEST(Bitband, AliasOfAnEmptyBlockFaults) {
    Fixture r(0x122);
    EXPECT_EQ(r.cpu.run(), core::StopReason::kFault);
    ASSERT_TRUE(r.cpu.fault());
    EXPECT_EQ(r.cpu.fault()->kind, "unmapped-read");
    EXPECT_EQ(r.cpu.fault()->address, 0x424C0000u);
}

} // namespace
