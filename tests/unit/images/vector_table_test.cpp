// Both firmware images as linked in the arm tree: every vector-table word against the tables of
// the two images, the stack that word 0 points into, the RAM layout the linker scripts promise,
// and the hooks the emulator breaks on. Skipped when the arm tree has not been built.
#include <gtest/gtest.h>

#include <elf.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "elf_image.h"

namespace {

constexpr uint32_t kFlashBase = 0x00000000, kFlashSize = 256 * 1024;
constexpr uint32_t kSramBase = 0x20000000, kSramSize = 32 * 1024;
constexpr uint32_t kStackBytes = 4000;

// What one image's table must hold. A word from 1 up that is in neither handlers nor reserved is
// expected to hold IntDefaultHandler, so a new interrupt handler needs an entry here.
struct VectorTableSpec {
    const char *image;
    int words;
    std::map<int, const char *> handlers; // words with their own handler
    std::set<int> reserved;               // words that hold 0
};

// Expands runs into single word numbers, both ends included: {{7, 10}, {13, 13}} gives 7, 8, 9, 10
// and 13.
std::set<int> range(std::initializer_list<std::pair<int, int>> runs) {
    std::set<int> s;
    for (auto [first, last] : runs)
        for (int w = first; w <= last; w++) s.insert(w);
    return s;
}

// Indexes count table words, not interrupt numbers. On a Cortex-M the first 16 words are the stack
// pointer and the system exceptions, so word 21 is interrupt 5 and word 22 is interrupt 6.
const VectorTableSpec kNavigation{
    "VOREL-v4.elf", 155,
    {{1, "ResetISR"}, {2, "NmiSR"}, {3, "FaultISR"},
     {21, "UARTStdioIntHandler"},   // UART0, the console
     {22, "vorelUartIntHandler"},   // UART1, the sensor
     {60, "USB0DeviceIntHandler"},  // USB0
     {86, "timerISR"}},             // Timer 4A
    range({{7, 10}, {13, 13}, {80, 83}, {88, 107}, {131, 131}})};

// This table is two words shorter and numbered differently further up: USB0 sits at word 59
// instead of 60, and the reserved runs after word 13 start one or two words earlier. The two specs
// cannot share their indexes.
const VectorTableSpec kProbe{
    "fpuprobe.elf", 153,
    {{1, "ResetISR"}, {2, "NmiSR"}, {3, "FaultISR"},
     {21, "UARTStdioIntHandler"}, {59, "USB0DeviceIntHandler"}},
    range({{7, 10}, {13, 13}, {79, 82}, {86, 105}, {129, 129}})};

std::string imagePath(const char *name) { return std::string(VOREL_ARM_BUILD_DIR) + "/" + name; }

class VectorTable : public ::testing::TestWithParam<VectorTableSpec> {
protected:
    // A skip raised here also keeps the test body from running, so the bodies can rely on a loaded
    // image.
    void SetUp() override {
        auto loaded = ElfImage::load(imagePath(GetParam().image));
        if (!loaded) GTEST_SKIP() << imagePath(GetParam().image) << " not built (build the arm tree first)";
        elf = std::move(*loaded);
    }
    // Returns a value, so it cannot use ASSERT, which needs a void function. A missing symbol is
    // recorded as a failure and the test goes on with 0.
    uint32_t symbolValue(const char *name) {
        const ElfSymbol *s = elf.symbol(name);
        EXPECT_NE(s, nullptr) << name << " missing from " << GetParam().image;
        return s ? s->value : 0;
    }
    ElfImage elf;
};

TEST_P(VectorTable, SitsFirstInFlashWithItsLength) {
    const VectorTableSpec &spec = GetParam();
    const ElfSymbol *table = elf.symbol("g_pfnVectors");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->value, kFlashBase);
    EXPECT_EQ(table->size, uint32_t(spec.words) * 4);
    const ElfSection *intvecs = elf.section(".intvecs");
    ASSERT_NE(intvecs, nullptr);
    EXPECT_EQ(intvecs->addr, kFlashBase);
    EXPECT_EQ(intvecs->size, uint32_t(spec.words) * 4);
    for (const ElfSection &s : elf.sections()) {
        // Addresses below SRAM select the flash sections. The pointer comparison leaves out the
        // table itself and works because section() and sections() refer to the same vector. With
        // 155 words the next section may start at 620 (0x26C) at the earliest.
        if (s.addr < kSramBase && s.size > 0 && &s != intvecs) {
            EXPECT_GE(s.addr, intvecs->addr + intvecs->size) << s.name << " overlaps the table";
        }
    }
}

TEST_P(VectorTable, EveryWordHoldsItsHandlerOrZero) {
    const VectorTableSpec &spec = GetParam();
    const uint32_t fallback = symbolValue("IntDefaultHandler");
    // Starts at 1 because word 0 is the initial stack pointer, not a handler.
    for (int w = 1; w < spec.words; w++) {
        SCOPED_TRACE("word " + std::to_string(w));
        auto word = elf.word(4u * uint32_t(w));
        ASSERT_TRUE(word.has_value());
        if (spec.reserved.count(w)) {
            EXPECT_EQ(*word, 0u);
            continue;
        }
        auto own = spec.handlers.find(w);
        const char *expected = own != spec.handlers.end() ? own->second : "IntDefaultHandler";
        EXPECT_EQ(*word, own != spec.handlers.end() ? symbolValue(expected) : fallback);
        // The reverse lookup reports one name per address. If the linker folded a handler together
        // with another function whose name sorts earlier, this line would fail although the
        // address above matches.
        EXPECT_EQ(elf.functionAt(*word), expected);
        // Checked separately because functionAt ignores bit 0. A Cortex-M executes only Thumb code
        // and faults on a vector with that bit clear.
        EXPECT_EQ(*word & 1u, 1u) << "handler address without the Thumb bit";
    }
}

TEST_P(VectorTable, InitialStackPointerIsTheTopOfTheStack) {
    const uint32_t bottom = symbolValue("__stack_bottom");
    const uint32_t top = symbolValue("__stack_top");
    EXPECT_EQ(top - bottom, kStackBytes);
    EXPECT_EQ(top % 8, 0u) << "the stack top must be 8-byte aligned (AAPCS)";
    EXPECT_GE(bottom, kSramBase);
    EXPECT_LE(top, kSramBase + kSramSize);
    auto sp = elf.word(0);
    ASSERT_TRUE(sp.has_value());
    // The range leaves out bottom and includes top: a push decrements the pointer before it
    // stores, so a pointer equal to top is still valid, while one at bottom has no room left.
    EXPECT_GT(*sp, bottom);
    EXPECT_LE(*sp, top);
}

TEST_P(VectorTable, HooksForTheDebuggerAreFunctions) {
    for (const char *hook : {"vorelMainReturned", "vorelExitHook", "_exit", "vorelRuntimeStart"}) {
        const ElfSymbol *s = elf.symbol(hook);
        ASSERT_NE(s, nullptr) << hook;
        EXPECT_EQ(s->type, STT_FUNC) << hook;
        EXPECT_LT(s->value, kFlashBase + kFlashSize) << hook;
    }
}

// The word count tells the two images apart here. The suffix must be letters, digits or
// underscores, so the file name with its dash and dot cannot serve.
INSTANTIATE_TEST_SUITE_P(Images, VectorTable, ::testing::Values(kNavigation, kProbe),
                         [](const auto &p) { return p.param.words == 155 ? "VOREL_v4" : "fpuprobe"; });

// RAM layout: the order of the regions and the heap each image has.
struct RamRegion {
    const char *name;
    uint32_t begin, end;
};

// Looks up the bounds of each region in the order given, from __bss_start and __bss_end for "bss".
// A region with a missing symbol is reported and left out, which shifts the later ones, so callers
// assert the count before they index.
std::vector<RamRegion> ramRegions(const ElfImage &elf, std::initializer_list<const char *> order) {
    std::vector<RamRegion> regions;
    for (const char *name : order) {
        std::string s(name);
        const ElfSymbol *b = elf.symbol("__" + s + "_start");
        const ElfSymbol *e = elf.symbol("__" + s + "_end");
        // The stack is bounded by bottom and top symbols instead of the start and end pair.
        if (s == "stack") {
            b = elf.symbol("__stack_bottom");
            e = elf.symbol("__stack_top");
        }
        EXPECT_TRUE(b && e) << s;
        if (b && e) regions.push_back({name, b->value, e->value});
    }
    return regions;
}

void expectInOrder(const std::vector<RamRegion> &regions) {
    for (size_t i = 1; i < regions.size(); i++) {
        // Gaps are allowed, and so are regions that touch, since end is the first address after a
        // region.
        EXPECT_LE(regions[i - 1].end, regions[i].begin)
            << regions[i - 1].name << " must lie below " << regions[i].name;
    }
}

TEST(ImageLayout, NavigationRamIsBssStackDataHeap) {
    auto elf = ElfImage::load(imagePath("VOREL-v4.elf"));
    if (!elf) GTEST_SKIP() << "VOREL-v4.elf not built";
    auto regions = ramRegions(*elf, {"bss", "stack", "data", "heap"});
    ASSERT_EQ(regions.size(), 4u);
    EXPECT_EQ(regions[0].begin, kSramBase);
    expectInOrder(regions);
    EXPECT_EQ(regions[3].end - regions[3].begin, 8u) << "an 8-byte heap";
}

TEST(ImageLayout, ProbeRamIsStackBssDataWithoutHeap) {
    auto elf = ElfImage::load(imagePath("fpuprobe.elf"));
    if (!elf) GTEST_SKIP() << "fpuprobe.elf not built";
    auto regions = ramRegions(*elf, {"stack", "bss", "data", "heap"});
    ASSERT_EQ(regions.size(), 4u);
    EXPECT_EQ(regions[0].begin, kSramBase) << "the stack comes first";
    expectInOrder(regions);
    // An empty heap still needs both symbols, otherwise the count above would fail.
    EXPECT_EQ(regions[3].end, regions[3].begin) << "no heap";
}

// The run-time runs .init_array in address order; the linker script sorts prioritised
// constructors first. The sensor link's angle constants (priority 101) must be set before the
// UART module's metrics object (102) is constructed.
TEST(ImageLayout, NavigationConstructorsRunSensorLinkFirstThenUart) {
    auto elf = ElfImage::load(imagePath("VOREL-v4.elf"));
    if (!elf) GTEST_SKIP() << "VOREL-v4.elf not built";
    const ElfSection *init = elf->section(".init_array");
    ASSERT_NE(init, nullptr);
    // Two entries of 4 bytes each, the ones read below.
    ASSERT_GE(init->size, 8u);
    const char *prefixes[] = {"_GLOBAL__sub_I.00101_", "_GLOBAL__sub_I.00102_"};
    for (uint32_t k = 0; k < 2; k++) {
        auto fn = elf->word(init->addr + 4 * k);
        ASSERT_TRUE(fn.has_value());
        // rfind with position 0 matches only at the start of the name, so whatever follows the
        // priority is free to change.
        EXPECT_EQ(elf->functionAt(*fn).rfind(prefixes[k], 0), 0u)
            << "entry " << k << " is " << elf->functionAt(*fn);
    }
}

// Not a check: the size reports written at build time, shown with the test output.
TEST(ImageLayout, SizeReports) {
    bool any = false;
    for (const char *report : {"VOREL-v4.size.txt", "fpuprobe.size.txt"}) {
        std::ifstream in(imagePath(report));
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        std::cout << text.str() << "\n";
        any = true;
    }
    // One report is enough to pass; the test is skipped only when neither can be opened.
    if (!any) GTEST_SKIP() << "no size reports in " << VOREL_ARM_BUILD_DIR;
}

} // namespace
