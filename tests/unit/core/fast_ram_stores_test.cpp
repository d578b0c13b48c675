// Stores to SRAM on Unicorn's inline path: Thumb snippets run on the core with the fast path on
// and off must give the same results, including the cases the fast path could break (code in
// SRAM rewritten after fast stores, stores into the running block's own page, stores to flash).
// The path off is also what a Unicorn failing a guard runs: attach() gives no engine and the
// interposed functions only forward. The self-test must catch an interposition without effect
// and a missed translation of code in SRAM.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "cpu.h"
#include "fake_board.h"
#include "fast_ram_stores.h"

namespace {

constexpr uint32_t kEntry = 0x100, kSramCode = 0x20000300;

struct Snippet {
    const char *what;
    std::vector<uint8_t> flash; // at kEntry; each ends in "b ." at `done`
    std::vector<uint8_t> sram;  // at kSramCode, loaded with the image
    uint32_t done;  // 0: the snippet ends with a fault
    bool staysFast; // no code runs from SRAM: the fast path stays on
    std::function<void(const core::Cpu &)> check;
};

const std::vector<Snippet> &snippets() {
    static const std::vector<Snippet> s = {
        {"stored values reach a following LDR and the host's read",
         // ldr r0,=0x20000400; ldr r1,=0x12345678; str r1,[r0]; ldr r2,=0x89abcdef; str r2,[r0]
         // ldr r3,[r0]; strb r1,[r0,#5]; ldr r4,[r0,#4]; done: b .
         {0x04, 0x48, 0x05, 0x49, 0x01, 0x60, 0x05, 0x4a, 0x02, 0x60, 0x03, 0x68, 0x41, 0x71, 0x44, 0x68,
          0xfe, 0xe7, 0x00, 0x00, 0x00, 0x04, 0x00, 0x20, 0x78, 0x56, 0x34, 0x12, 0xef, 0xcd, 0xab, 0x89},
         {},
         0x110,
         true,
         [](const core::Cpu &cpu) {
             EXPECT_EQ(cpu.reg(3), 0x89abcdefu) << "LDR after a second store to a filled page";
             EXPECT_EQ(cpu.reg(4), 0x00007800u) << "LDR after a byte store";
             EXPECT_EQ(word(cpu, 0x20000400), 0x89abcdefu);
             EXPECT_EQ(word(cpu, 0x20000404), 0x00007800u);
         }},
        {"code in SRAM rewritten after fast stores runs the new code",
         // ldr r3,=0x20000201; ldr r0,=0x20000200; ldr r1,=0x47702001 (movs r0,#1; bx lr)
         // str r1,[r0]; blx r3; mov r4,r0; ldr r0,=0x20000200; ldr r1,=0x47702002 (movs r0,#2; bx lr)
         // str r1,[r0]; blx r3; mov r5,r0; done: b .
         {0x05, 0x4b, 0x06, 0x48, 0x06, 0x49, 0x01, 0x60, 0x98, 0x47, 0x04, 0x46, 0x03, 0x48, 0x05,
          0x49, 0x01, 0x60, 0x98, 0x47, 0x05, 0x46, 0xfe, 0xe7, 0x01, 0x02, 0x00, 0x20, 0x00, 0x02,
          0x00, 0x20, 0x01, 0x20, 0x70, 0x47, 0x02, 0x20, 0x70, 0x47},
         {},
         0x116,
         false,
         [](const core::Cpu &cpu) {
             EXPECT_EQ(cpu.reg(4), 1u) << "first version";
             EXPECT_EQ(cpu.reg(5), 2u) << "rewritten version";
         }},
        {"code in SRAM stores into its own page, data and code",
         // flash: ldr r3,=0x20000301; blx r3; done: b .
         {0x01, 0x4b, 0x98, 0x47, 0xfe, 0xe7, 0x00, 0x00, 0x01, 0x03, 0x00, 0x20},
         // sram: push {lr}; ldr r4,=0x20000361; blx r4; mov r5,r6; ldr r0,=0x20000380
         // mov.w r1,#0xa5a5a5a5; str r1,[r0]; ldr r2,[r0]; ldr r0,=0x20000360
         // movw r1,#0x2607 (movs r6,#7); strh r1,[r0]; blx r4; pop {pc}
         // ... at +0x60: movs r6,#1; bx lr
         [] {
             std::vector<uint8_t> v = {0x00, 0xb5, 0x07, 0x4c, 0xa0, 0x47, 0x35, 0x46, 0x06, 0x48, 0x4f,
                                       0xf0, 0xa5, 0x31, 0x01, 0x60, 0x02, 0x68, 0x05, 0x48, 0x42, 0xf2,
                                       0x07, 0x61, 0x01, 0x80, 0xa0, 0x47, 0x00, 0xbd, 0x00, 0x00, 0x61,
                                       0x03, 0x00, 0x20, 0x80, 0x03, 0x00, 0x20, 0x60, 0x03, 0x00, 0x20};
             v.resize(0x60, 0);
             for (uint8_t b : {0x01, 0x26, 0x70, 0x47}) v.push_back(b);
             return v;
         }(),
         0x104,
         false,
         [](const core::Cpu &cpu) {
             EXPECT_EQ(cpu.reg(5), 1u) << "routine before the rewrite";
             EXPECT_EQ(cpu.reg(6), 7u) << "routine after the rewrite";
             EXPECT_EQ(cpu.reg(2), 0xa5a5a5a5u);
             EXPECT_EQ(word(cpu, 0x20000380), 0xa5a5a5a5u);
         }},
        {"a store to flash after fast stores still faults as a write to flash",
         // ldr r0,=0x20000400; str r0,[r0]; movs r1,#0x80; str r0,[r1]; b .
         {0x02, 0x48, 0x00, 0x60, 0x80, 0x21, 0x08, 0x60, 0xfe, 0xe7, 0x00, 0x00, 0x00, 0x04, 0x00, 0x20},
         {},
         0,
         true,
         [](const core::Cpu &cpu) {
             ASSERT_TRUE(cpu.fault());
             EXPECT_EQ(cpu.fault()->kind, "write-to-flash");
             EXPECT_EQ(cpu.fault()->address, 0x80u);
             EXPECT_EQ(cpu.fault()->pc, 0x106u);
             EXPECT_EQ(word(cpu, 0x20000400), 0x20000400u) << "the SRAM store before it landed";
         }},
    };
    return s;
}

core::ElfImage image(const Snippet &s) {
    std::vector<uint8_t> flash(kEntry, 0);
    uint32_t sp = 0x20008000, entry = kEntry | 1u;
    std::memcpy(&flash[0], &sp, 4);
    std::memcpy(&flash[4], &entry, 4);
    flash.insert(flash.end(), s.flash.begin(), s.flash.end());
    std::vector<core::Segment> segs(1);
    segs[0].loadAddr = 0;
    segs[0].bytes = flash;
    segs[0].memSize = uint32_t(flash.size());
    if (!s.sram.empty()) {
        core::Segment r;
        r.loadAddr = kSramCode;
        r.bytes = s.sram;
        r.memSize = uint32_t(s.sram.size());
        segs.push_back(r);
    }
    return core::ElfImage("snippet", segs, {});
}

// Fast path on when this Unicorn passes the guards: the cases must still hold when it does not.
bool fastAvailable() { return core::FastRamStores::status().usable; }

TEST(FastRamStores, SnippetsGiveTheSameResultsOnAndOff) {
    for (const Snippet &s : snippets()) {
        for (bool fast : {true, false}) {
            SCOPED_TRACE(std::string(s.what) + (fast ? ", fast path on" : ", fast path off"));
            FakeBoard board;
            core::ElfImage img = image(s);
            core::CpuOptions opt;
            opt.maxCycles = 2000;
            opt.fastRamStores = fast;
            core::Cpu cpu(board, img, opt);
            EXPECT_EQ(cpu.fastRamStores(), fast && fastAvailable()) << "before the run";
            core::StopReason why = cpu.run();
            if (s.done) {
                EXPECT_EQ(why, core::StopReason::kCycleLimit);
                ASSERT_FALSE(cpu.fault()) << cpu.fault()->kind << " at " << cpu.fault()->pc;
                EXPECT_EQ(cpu.reg(15) & ~1u, s.done) << "reached the end";
            }
            s.check(cpu);
            EXPECT_EQ(cpu.fastRamStores(), fast && fastAvailable() && s.staysFast)
                << "code run from SRAM turns the fast path off";
        }
    }
}

TEST(FastRamStores, SelfTestPassesHereAndCatchesABrokenInterposition) {
    const core::FastRamStores::Status &st = core::FastRamStores::status();
    if (!st.supported) GTEST_SKIP() << "not the Unicorn the fast path was made for: " << st.reason;
    EXPECT_TRUE(st.usable) << st.reason;
    EXPECT_EQ(core::FastRamStores::selfTest(core::FastRamStores::Fault::kNone), "");
    struct Case {
        core::FastRamStores::Fault fault;
        const char *expect;
    };
    for (Case c : {Case{core::FastRamStores::Fault::kNoFastFills, "no interposed TLB fill"},
                   Case{core::FastRamStores::Fault::kNoCodeWatch, "stale translation"}}) {
        std::string r = core::FastRamStores::selfTest(c.fault);
        EXPECT_NE(r.find(c.expect), std::string::npos) << "got: '" << r << "'";
    }
}

} // namespace
