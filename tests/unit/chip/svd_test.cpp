// The chip model and the platform's register headers checked against the register description
// (docs/hw/TM4C123GH6PM.svd): base addresses, register offsets, field positions, named values and
// interrupt numbers. The core peripherals (NVIC, SCB, FPU, SysTick) are not in the file.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "chip.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "svd_reader.h"

namespace {

const svd::Device &description() {
    static const svd::Device d = svd::load(VOREL_SOURCE_DIR "/docs/hw/TM4C123GH6PM.svd");
    return d;
}

TEST(RegisterDescription, ReaderFindsTheKnownLandmarks) {
    const svd::Device &d = description();
    ASSERT_GT(d.peripherals.size(), 50u);
    const svd::Peripheral *u = d.peripheral("UART1");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->base, 0x4000D000u);
    ASSERT_NE(u->reg("FR"), nullptr);
    EXPECT_EQ(u->reg("FR")->offset, 0x018u);
    EXPECT_EQ(u->interrupts.at("UART1"), 6u);
    auto idx = d.fieldIndex();
    ASSERT_TRUE(idx.count("UART_FR_TXFF"));
    EXPECT_EQ(idx.at("UART_FR_TXFF").second->mask(), 0x20u);
}

TEST(RegisterDescription, ModelledPeripheralsSitAtTheirDescribedBaseAndInterrupt) {
    for (const chip::Wiring &w : chip::Chip::wiring()) {
        if (std::string(w.name) == "SCS") continue; // core peripheral, not described
        const svd::Peripheral *p = description().peripheral(w.name);
        ASSERT_NE(p, nullptr) << w.name;
        EXPECT_EQ(p->base, w.base) << w.name;
        std::string irqName = w.name;
        if (irqName.rfind("TIMER", 0) == 0) irqName += "A";
        ASSERT_TRUE(p->interrupts.count(irqName)) << irqName;
        EXPECT_EQ(int(p->interrupts.at(irqName)), w.irq) << w.name;
    }
}

// Every register in every model's table exists in the description at the same offset, and the
// model writes no bit the description has no field for.
TEST(RegisterDescription, ModelRegisterTablesMatchTheDescription) {
    chip::Chip c;
    for (const chip::Wiring &w : chip::Chip::wiring()) {
        if (std::string(w.name) == "SCS") continue;
        const svd::Peripheral *p = description().peripheral(w.name);
        ASSERT_NE(p, nullptr);
        chip::RegTable t = c.modelAt(w.base)->registers();
        ASSERT_GT(t.count, 0u) << w.name;
        std::set<std::string> seen;
        for (size_t i = 0; i < t.count; ++i) {
            const chip::RegDef &r = t.regs[i];
            if (!seen.insert(r.name).second) continue; // repeated words (HIB DATA) share a name
            const svd::Register *sr = p->reg(r.name);
            ASSERT_NE(sr, nullptr) << w.name << " " << r.name;
            EXPECT_EQ(sr->offset, r.offset) << w.name << " " << r.name;
            if (!sr->fields.empty()) {
                EXPECT_EQ(r.writable & ~sr->fieldMask(), 0u)
                    << w.name << " " << r.name << ": writable bits outside the described fields";
            }
        }
    }
}

TEST(RegisterDescription, MemoryMapBasesMatch) {
    const struct {
        const char *svdName;
        uint32_t base;
    } cases[] = {
        {"GPIOA", GPIO_PORTA_BASE}, {"GPIOB", GPIO_PORTB_BASE}, {"GPIOC", GPIO_PORTC_BASE},
        {"GPIOD", GPIO_PORTD_BASE}, {"GPIOE", GPIO_PORTE_BASE}, {"GPIOF", GPIO_PORTF_BASE},
        {"UART0", UART0_BASE},      {"UART1", UART1_BASE},      {"UART2", UART2_BASE},
        {"UART3", UART3_BASE},      {"UART4", UART4_BASE},      {"UART5", UART5_BASE},
        {"UART6", UART6_BASE},      {"UART7", UART7_BASE},      {"TIMER0", TIMER0_BASE},
        {"TIMER1", TIMER1_BASE},    {"TIMER2", TIMER2_BASE},    {"TIMER3", TIMER3_BASE},
        {"TIMER4", TIMER4_BASE},    {"TIMER5", TIMER5_BASE},    {"HIB", HIB_BASE},
        {"SYSCTL", SYSCTL_BASE},    {"USB0", USB0_BASE},
    };
    for (const auto &c : cases) {
        const svd::Peripheral *p = description().peripheral(c.svdName);
        ASSERT_NE(p, nullptr) << c.svdName;
        EXPECT_EQ(p->base, c.base) << c.svdName;
    }
}

TEST(RegisterDescription, InterruptNumbersMatch) {
    const struct {
        const char *svdName;
        int vector;
    } cases[] = {
        {"GPIOA", INT_GPIOA},     {"GPIOB", INT_GPIOB},     {"GPIOC", INT_GPIOC},
        {"GPIOD", INT_GPIOD},     {"GPIOE", INT_GPIOE},     {"GPIOF", INT_GPIOF},
        {"UART0", INT_UART0},     {"UART1", INT_UART1},     {"UART2", INT_UART2},
        {"UART3", INT_UART3},     {"UART4", INT_UART4},     {"UART5", INT_UART5},
        {"UART6", INT_UART6},     {"UART7", INT_UART7},     {"TIMER0A", INT_TIMER0A},
        {"TIMER0B", INT_TIMER0B}, {"TIMER1A", INT_TIMER1A}, {"TIMER1B", INT_TIMER1B},
        {"TIMER2A", INT_TIMER2A}, {"TIMER2B", INT_TIMER2B}, {"TIMER3A", INT_TIMER3A},
        {"TIMER3B", INT_TIMER3B}, {"TIMER4A", INT_TIMER4A}, {"TIMER4B", INT_TIMER4B},
        {"TIMER5A", INT_TIMER5A}, {"TIMER5B", INT_TIMER5B}, {"SYSCTL", INT_SYSCTL},
        {"HIB", INT_HIBERNATE},   {"USB0", INT_USB0},
    };
    std::map<std::string, uint32_t> all;
    for (const svd::Peripheral &p : description().peripherals) all.insert(p.interrupts.begin(), p.interrupts.end());
    for (const auto &c : cases) {
        ASSERT_TRUE(all.count(c.svdName)) << c.svdName;
        EXPECT_EQ(int(all.at(c.svdName)) + 16, c.vector) << c.svdName;
    }
}

// The platform's register headers (platform/include/hw_<peripheral>.h) name offsets PERIPH_O_REG,
// fields PERIPH_REG_FIELD as in-place masks with PERIPH_REG_FIELD_S their lowest bit, and named
// field values in place. Every such constant of a described peripheral is checked; the rest
// (core peripherals, the module's own helpers) is listed.
struct HeaderConstant {
    std::string file;
    std::string name;
    uint64_t value;
};

std::vector<HeaderConstant> readHeaderConstants(const std::string &file) {
    std::vector<HeaderConstant> out;
    std::ifstream in(std::string(VOREL_SOURCE_DIR) + "/platform/include/" + file);
    static const std::regex def(R"(^\s*#\s*define\s+([A-Z][A-Z0-9_]*)\s+\(?\s*(0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*\s*\)?\s*(//.*)?$)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, def)) out.push_back({file, m[1], std::stoull(m[2], nullptr, 0)});
    return out;
}

TEST(RegisterDescription, PlatformRegisterHeadersMatchTheDescription) {
    // Header prefix -> the described peripheral whose registers it names.
    const std::map<std::string, std::string> prefixes = {
        {"UART", "UART0"}, {"GPIO", "GPIOA"}, {"TIMER", "TIMER0"}, {"SYSCTL", "SYSCTL"}, {"HIB", "HIB"}};
    const char *headers[] = {"hw_uart.h", "hw_gpio.h", "hw_timer.h", "hw_sysctl.h", "hw_hibernate.h"};

    const auto fields = description().fieldIndex();
    std::map<std::string, std::pair<const svd::Field *, uint32_t>> named; // value name -> field, value
    for (const auto &f : fields)
        for (const auto &v : f.second.second->values) named.emplace(v.first, std::make_pair(f.second.second, v.second));

    int checked = 0;
    std::vector<std::string> unchecked;
    for (const char *h : headers) {
        std::ifstream probe(std::string(VOREL_SOURCE_DIR) + "/platform/include/" + h);
        if (!probe) continue; // written later
        for (const HeaderConstant &c : readHeaderConstants(h)) {
            const std::string &n = c.name;
            std::string where = c.file + ": " + n;
            size_t o = n.find("_O_");
            if (o != std::string::npos && prefixes.count(n.substr(0, o))) {
                const svd::Peripheral *p = description().peripheral(prefixes.at(n.substr(0, o)));
                const svd::Register *r = p->reg(n.substr(o + 3));
                if (!r && n.substr(o + 3)[0] >= '0' && n.substr(o + 3)[0] <= '9')
                    r = p->reg("_" + n.substr(o + 3)); // _9BITADDR
                if (r) {
                    EXPECT_EQ(c.value, r->offset) << where;
                    ++checked;
                    continue;
                }
                // PERIPH_O_DATA-style aliases of a described register family are listed, not judged.
                unchecked.push_back(where);
                continue;
            }
            if (fields.count(n)) {
                EXPECT_EQ(c.value, fields.at(n).second->mask()) << where << " (field mask)";
                ++checked;
                continue;
            }
            if (n.size() > 2 && n.compare(n.size() - 2, 2, "_S") == 0 && fields.count(n.substr(0, n.size() - 2))) {
                EXPECT_EQ(c.value, fields.at(n.substr(0, n.size() - 2)).second->offset) << where << " (field shift)";
                ++checked;
                continue;
            }
            if (n.size() > 2 && n.compare(n.size() - 2, 2, "_M") == 0 && fields.count(n.substr(0, n.size() - 2))) {
                EXPECT_EQ(c.value, fields.at(n.substr(0, n.size() - 2)).second->mask()) << where << " (field mask)";
                ++checked;
                continue;
            }
            if (named.count(n)) {
                const auto &fv = named.at(n);
                EXPECT_EQ(c.value, uint64_t(fv.second) << fv.first->offset) << where << " (named value in place)";
                ++checked;
                continue;
            }
            unchecked.push_back(where);
        }
    }
    std::ostringstream list;
    for (const std::string &u : unchecked) list << "  " << u << "\n";
    std::printf("platform register constants checked against the description: %d; not described there: %zu\n%s",
                checked, unchecked.size(), list.str().c_str());
}

} // namespace
