// The chip model and the platform's register headers checked against the register description
// (docs/hw/TM4C123GH6PM.svd): base addresses, register offsets, field positions, named values and
// interrupt numbers. The core peripherals (NVIC, SCB, FPU, SysTick) are not in the file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <regex>
#include <set>
#include <sstream>

#include "chip.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "svd_reader.h"

namespace {

// Holds the chip model and the platform's hardware constants against one parsed copy of the
// register description. description() loads that copy on its first call and hands the same object
// to later callers, so the tests can run alone or in any order. The first tests look up bases,
// offsets and interrupts by name. For the register headers, readHeaderConstants() splits the
// #define lines into name and text, ConstExpr turns each text into a number using the constants
// before it, and the last test hands the number to the first rule that knows its name.
const svd::Device &description() {
    static const svd::Device d = svd::load(VOREL_SOURCE_DIR "/docs/hw/TM4C123GH6PM.svd");
    return d;
}

// These landmarks exercise the reader itself: a base, a register offset, an interrupt and a field
// mask. A failure here points to the parsing before the model or the headers come into question.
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
    // One bit wide at bit 5: ((1 << 1) - 1) << 5 = 0x20.
    EXPECT_EQ(idx.at("UART_FR_TXFF").second->mask(), 0x20u);
}

TEST(RegisterDescription, ModelledPeripheralsSitAtTheirDescribedBaseAndInterrupt) {
    for (const chip::Wiring &w : chip::Chip::wiring()) {
        if (std::string(w.name) == "SCS") continue; // core peripheral, not described
        const svd::Peripheral *p = description().peripheral(w.name);
        ASSERT_NE(p, nullptr) << w.name;
        EXPECT_EQ(p->base, w.base) << w.name;
        std::string irqName = w.name;
        // Timer interrupts are named by half, so TIMER0 is looked up as TIMER0A, and the wiring's
        // single irq is compared with half A only.
        if (irqName.rfind("TIMER", 0) == 0) irqName += "A";
        ASSERT_TRUE(p->interrupts.count(irqName)) << irqName;
        // Both sides are plain IRQ numbers here, without the 16 that InterruptNumbersMatch adds.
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
            // reg() returns the first register of a name, so a later word with the same name would
            // be compared with the first one's offset. Only the first entry is checked.
            if (!seen.insert(r.name).second) continue; // repeated words (HIB DATA) share a name
            const svd::Register *sr = p->reg(r.name);
            ASSERT_NE(sr, nullptr) << w.name << " " << r.name;
            EXPECT_EQ(sr->offset, r.offset) << w.name << " " << r.name;
            // With no fields fieldMask() is 0 and its complement is all ones, so any writable bit
            // would fail. Such registers get the offset check only.
            if (!sr->fields.empty()) {
                // The check runs one way. Writable 0xF0 against fields 0x70 leaves 0x80 and fails,
                // while a described bit that the model does not write passes.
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
        // ASSERT because the next line dereferences p: a missing peripheral ends the whole test,
        // whereas a wrong base is recorded and the loop goes on.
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
    // One flat map, because the table is keyed by interrupt and not by peripheral: TIMER0A and
    // TIMER0B both belong to TIMER0. insert() keeps the first number if a name turns up again in a
    // later peripheral.
    std::map<std::string, uint32_t> all;
    for (const svd::Peripheral &p : description().peripherals) all.insert(p.interrupts.begin(), p.interrupts.end());
    for (const auto &c : cases) {
        ASSERT_TRUE(all.count(c.svdName)) << c.svdName;
        // The INT_ constants are vector numbers, which also count the 16 entries ahead of the
        // first peripheral interrupt. UART1 is IRQ 6, so INT_UART1 has to be 22.
        EXPECT_EQ(int(all.at(c.svdName)) + 16, c.vector) << c.svdName;
    }
}

// The platform's register headers (platform/include/hw_<peripheral>.h) name offsets PERIPH_O_REG,
// fields PERIPH_REG_FIELD as in-place masks with PERIPH_REG_FIELD_S their lowest bit, and named
// field values in place. Every constant is evaluated (a value may be an expression of literals
// and earlier constants) and checked: against the register description for the described
// peripherals, against the ARMv7-M architecture for the core (hw_nvic.h). A constant that can be
// neither evaluated nor checked fails the test, unless it is on the allow-list below.
struct HeaderConstant {
    std::string file;
    int line;
    std::string name;
    // Kept unevaluated, because its value may depend on constants defined above it.
    std::string text; // the value as written
};

// Returns the constants in file order, which the caller relies on when one is written in terms of
// another. A file that cannot be opened gives an empty list and no error, so the caller has to
// test for that.
std::vector<HeaderConstant> readHeaderConstants(const std::string &file) {
    std::vector<HeaderConstant> out;
    std::ifstream in(std::string(VOREL_SOURCE_DIR) + "/platform/include/" + file);
    // The name must be followed by white space and a value, so function-like macros and include
    // guards without a trailing blank do not match. The lazy second group leaves trailing blanks
    // and a // comment out of the value.
    static const std::regex def(R"(^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)\s+(.*?)\s*(//.*)?$)");
    std::string line;
    std::smatch m;
    for (int n = 1; std::getline(in, line); ++n)
        if (std::regex_match(line, m, def)) out.push_back({file, n, m[1], m[2]});
    return out;
}

// Integer constant expressions as the headers write them: decimal and hex literals with u/l
// suffixes, names defined earlier, ( ), unary ~ -, and * / % + - << >> & ^ | in C precedence.
class ConstExpr {
public:
    // The text is copied but the map is held by reference, so the map must outlive the evaluator.
    ConstExpr(const std::string &text, const std::map<std::string, uint64_t> &known) : s_(text), known_(known) {}
    // False (with the reason) when the text is not such an expression.
    bool eval(uint64_t &value, std::string &why) {
        try {
            // Parsing starts at i_, which is not rewound, so an evaluator serves for one eval()
            // call. value is already overwritten when the trailing-text check below fails; callers
            // may use it only after a true result.
            value = binary(0);
            skip();
            if (i_ != s_.size()) throw std::runtime_error("unexpected '" + s_.substr(i_) + "'");
            return true;
        } catch (const std::exception &e) {
            why = e.what();
            return false;
        }
    }

private:
    void skip() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    // Reads one operand: a parenthesised expression, a unary operator with its operand, a literal
    // or a known name. It leaves i_ just behind what it consumed, where binary() looks for an
    // operator.
    uint64_t primary() {
        skip();
        if (i_ >= s_.size()) throw std::runtime_error("expression ends early");
        char c = s_[i_];
        if (c == '(') {
            ++i_;
            uint64_t v = binary(0);
            skip();
            if (i_ >= s_.size() || s_[i_] != ')') throw std::runtime_error("missing ')'");
            ++i_;
            return v;
        }
        // Recursing into primary() and not binary() makes the unary operators bind tighter than
        // any binary one. The mask keeps the result to 32 bits, so ~0x0F is 0xFFFFFFF0.
        if (c == '~') return (++i_, ~primary() & 0xFFFFFFFFu);
        if (c == '-') return (++i_, (0 - primary()) & 0xFFFFFFFFu);
        if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t used = 0;
            // Base 0 takes the base from the prefix, so a leading 0 without x means octal. A
            // literal too large for stoull throws, and eval() reports that like any other parse
            // error.
            uint64_t v = std::stoull(s_.substr(i_), &used, 0);
            i_ += used;
            while (i_ < s_.size() && std::strchr("uUlL", s_[i_])) ++i_;
            return v;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i_;
            while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) ++j;
            std::string name = s_.substr(i_, j - i_);
            i_ = j;
            auto it = known_.find(name);
            // This also rejects sizeof, casts and names from other headers, since only the
            // caller's map is consulted.
            if (it == known_.end()) throw std::runtime_error("unknown name " + name);
            return it->second;
        }
        throw std::runtime_error(std::string("unexpected '") + c + "'");
    }
    // Precedence climbing over the binary operators (higher binds tighter).
    uint64_t binary(int minPrec) {
        uint64_t lhs = primary();
        for (;;) {
            skip();
            int prec;
            std::string op = peekOp(prec);
            // An empty op must be tested first, because peekOp() leaves prec unset when nothing
            // matches. An operator that binds too loosely is not consumed; the calling level picks
            // it up.
            if (op.empty() || prec < minPrec) return lhs;
            i_ += op.size();
            // The + 1 makes operators of equal rank group to the left: 8 - 4 - 2 reads only the 4
            // as right operand, giving 4 and then 2, not 6.
            uint64_t rhs = binary(prec + 1);
            if ((op == "/" || op == "%") && rhs == 0) throw std::runtime_error("division by zero");
            if (op == "*") lhs *= rhs;
            else if (op == "/") lhs /= rhs;
            else if (op == "%") lhs %= rhs;
            else if (op == "+") lhs += rhs;
            else if (op == "-") lhs -= rhs;
            else if (op == "<<") lhs <<= rhs;
            else if (op == ">>") lhs >>= rhs;
            else if (op == "&") lhs &= rhs;
            else if (op == "^") lhs ^= rhs;
            else lhs |= rhs;
            // Cutting after each step matters for what follows: (0xFFFFFFFF + 1) >> 4 must be 0,
            // as it would be in a 32-bit register.
            lhs &= 0xFFFFFFFFu; // 32-bit unsigned arithmetic, as the registers are
        }
    }
    std::string peekOp(int &prec) const {
        static const struct {
            const char *op;
            int prec;
        } ops[] = {{"<<", 4}, {">>", 4}, {"*", 5}, {"/", 5}, {"%", 5}, {"+", 4 + 0}, {"-", 4 + 0},
                   {"&", 3}, {"^", 2}, {"|", 1}};
        for (const auto &o : ops) {
            // Only looks, without moving i_, so binary() can still decline the operator.
            if (s_.compare(i_, std::strlen(o.op), o.op) == 0) {
                // + and - bind tighter than the shifts.
                prec = (o.op[0] == '+' || o.op[0] == '-') && o.op[1] == 0 ? 45 : o.prec * 10;
                return o.op;
            }
        }
        return {};
    }
    std::string s_;
    size_t i_ = 0;
    const std::map<std::string, uint64_t> &known_;
};

TEST(RegisterDescription, ConstantExpressionsEvaluateAsC) {
    const std::map<std::string, uint64_t> known = {{"A", 0x10}, {"B_S", 4}};
    const struct {
        const char *text;
        uint64_t value;
    } cases[] = {
        {"0x20u", 0x20}, {"(A | 0x1u)", 0x11}, {"(1u << B_S)", 0x10}, {"(256u * 1024u)", 262144},
        {"A + 1 << 2", 0x44}, {"(~0x0Fu & 0xFFu)", 0xF0}, {"A | 2 ^ 3 & 1", 0x13}, {"(A - 1) * 2", 30},
    };
    for (const auto &c : cases) {
        uint64_t v = 0;
        std::string why;
        ASSERT_TRUE(ConstExpr(c.text, known).eval(v, why)) << c.text << ": " << why;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // In turn: an unknown name, a missing operand, a missing parenthesis, a character that starts
    // no operand, and a keyword read as an unknown name.
    for (const char *bad : {"(A | C)", "1 +", "(1u", "\"text\"", "sizeof(int)"}) {
        uint64_t v = 0;
        std::string why;
        EXPECT_FALSE(ConstExpr(bad, known).eval(v, why)) << bad;
    }
}

// The core's registers and fields the drivers use, from the ARMv7-M architecture reference
// (B3.2.3-B3.2.21 SCB and CPACR, B3.3.2-B3.3.5 SysTick, B3.2.2/B3.4 NVIC, B3.2.20 FPCCR).
const std::map<std::string, uint64_t> &coreDescription() {
    // Keys must match the header names exactly. The shift entries ending in _S are listed on their
    // own, since nothing is derived from the masks in this table.
    static const std::map<std::string, uint64_t> d = {
        {"SCB_ICSR_VECTACTIVE", 0x1FF},      {"SCB_ICSR_VECTACTIVE_S", 0},
        {"SCB_ICSR_VECTPENDING", 0x1FFu << 12}, {"SCB_ICSR_VECTPENDING_S", 12},
        {"SCB_ICSR_PENDSTCLR", 1u << 25},    {"SCB_ICSR_PENDSTSET", 1u << 26},
        {"SCB_ICSR_PENDSVCLR", 1u << 27},    {"SCB_ICSR_PENDSVSET", 1u << 28},
        {"SCB_ICSR_NMIPENDSET", 1u << 31},   {"SCB_VTOR_TBLOFF", 0xFFFFFF80u},
        {"SCB_AIRCR_VECTKEY", 0x05FAu << 16}, {"SCB_AIRCR_VECTKEY_M", 0xFFFFu << 16},
        {"SCB_AIRCR_SYSRESETREQ", 1u << 2},  {"SCB_AIRCR_PRIGROUP", 7u << 8},
        {"SCB_AIRCR_PRIGROUP_S", 8},         {"SCB_CCR_UNALIGN_TRP", 1u << 3},
        {"SCB_CCR_DIV_0_TRP", 1u << 4},      {"SCB_CCR_STKALIGN", 1u << 9},
        {"SCB_SHCSR_MEMFAULTENA", 1u << 16}, {"SCB_SHCSR_BUSFAULTENA", 1u << 17},
        {"SCB_SHCSR_USGFAULTENA", 1u << 18}, {"SCB_CPACR_CP10", 3u << 20},
        {"SCB_CPACR_CP10_S", 20},            {"SCB_CPACR_CP11", 3u << 22},
        {"SCB_CPACR_CP11_S", 22},            {"FPU_FPCCR_LSPACT", 1u << 0},
        {"FPU_FPCCR_LSPEN", 1u << 30},       {"FPU_FPCCR_ASPEN", 1u << 31},
        {"SYST_CSR", 0xE000E010u},           {"SYST_RVR", 0xE000E014u},
        {"SYST_CVR", 0xE000E018u},           {"SYST_CSR_ENABLE", 1u << 0},
        {"SYST_CSR_TICKINT", 1u << 1},       {"SYST_CSR_CLKSOURCE", 1u << 2},
        {"SYST_CSR_COUNTFLAG", 1u << 16},
        // The NVIC's 32-interrupt banks are one word apart (ISER0, ISER1, ...).
        {"NVIC_BANK_STRIDE", 4},
    };
    return d;
}

// Constants that are not register facts and so have nothing to be checked against.
const std::map<std::string, std::string> &notRegisters() {
    // Only the keys are looked up; the text records why the constant is exempt.
    static const std::map<std::string, std::string> d = {
        // Implementation-defined priority width of this part (3 bits, PRIn 7:5), from the fact
        // sheet; the architecture leaves it open and the description does not hold the core.
        {"NVIC_PRI_BITS", "implemented priority bits"},
    };
    return d;
}

TEST(RegisterDescription, PlatformRegisterHeadersMatchTheDescription) {
    // Header prefix -> the described peripheral whose registers it names.
    const std::map<std::string, std::string> prefixes = {
        {"UART", "UART0"}, {"GPIO", "GPIOA"}, {"TIMER", "TIMER0"}, {"SYSCTL", "SYSCTL"}, {"HIB", "HIB"}};
    const char *headers[] = {"hw_uart.h", "hw_gpio.h", "hw_timer.h", "hw_sysctl.h", "hw_hibernate.h", "hw_nvic.h"};

    const auto fields = description().fieldIndex();
    // Values are stored unshifted together with their field, whose offset is needed later to move
    // them into place. emplace() keeps the first field when two share a value name.
    std::map<std::string, std::pair<const svd::Field *, uint32_t>> named; // value name -> field, value
    for (const auto &f : fields)
        for (const auto &v : f.second.second->values) named.emplace(v.first, std::make_pair(f.second.second, v.second));

    int checked = 0;
    for (const char *h : headers) {
        // Starts empty for each header, so an expression may use only names defined earlier in the
        // same file.
        std::map<std::string, uint64_t> known; // this header's constants so far
        std::vector<HeaderConstant> constants = readHeaderConstants(h);
        EXPECT_FALSE(constants.empty()) << h << " has no constants (or could not be read)";
        for (const HeaderConstant &c : constants) {
            const std::string &n = c.name;
            const std::string where = c.file + ":" + std::to_string(c.line) + ": " + n;
            uint64_t value = 0;
            std::string why;
            if (!ConstExpr(c.text, known).eval(value, why)) {
                ADD_FAILURE() << where << ": cannot evaluate '" << c.text << "' (" << why << ")";
                continue;
            }
            // Recorded before any check, so later expressions can use it even if it is exempt or
            // wrong. A constant that failed to evaluate is absent, and those built on it fail too.
            known[n] = value;
            if (notRegisters().count(n)) continue;
            if (coreDescription().count(n)) {
                EXPECT_EQ(value, coreDescription().at(n)) << where << " (architecture)";
                ++checked;
                continue;
            }
            // UART_O_FR splits into the prefix UART and the register FR. An unlisted prefix falls
            // through to the rules below.
            size_t o = n.find("_O_");
            if (o != std::string::npos && prefixes.count(n.substr(0, o))) {
                const svd::Peripheral *p = description().peripheral(prefixes.at(n.substr(0, o)));
                const svd::Register *r = p->reg(n.substr(o + 3));
                if (!r && n.substr(o + 3)[0] >= '0' && n.substr(o + 3)[0] <= '9')
                    r = p->reg("_" + n.substr(o + 3)); // _9BITADDR
                if (r) {
                    EXPECT_EQ(value, r->offset) << where;
                    ++checked;
                } else {
                    ADD_FAILURE() << where << ": no register " << n.substr(o + 3) << " in " << p->name;
                }
                continue;
            }
            // The full name is tried before the suffix rules, so a field whose own name ends in _S
            // or _M is still compared as a mask.
            if (fields.count(n)) {
                EXPECT_EQ(value, fields.at(n).second->mask()) << where << " (field mask)";
                ++checked;
                continue;
            }
            // The size test keeps size() - 2 from wrapping. For UART_FR_TXFF, mask 0x20, the _S
            // constant has to be 5.
            if (n.size() > 2 && n.compare(n.size() - 2, 2, "_S") == 0 && fields.count(n.substr(0, n.size() - 2))) {
                EXPECT_EQ(value, fields.at(n.substr(0, n.size() - 2)).second->offset) << where << " (field shift)";
                ++checked;
                continue;
            }
            if (n.size() > 2 && n.compare(n.size() - 2, 2, "_M") == 0 && fields.count(n.substr(0, n.size() - 2))) {
                EXPECT_EQ(value, fields.at(n.substr(0, n.size() - 2)).second->mask()) << where << " (field mask)";
                ++checked;
                continue;
            }
            if (named.count(n)) {
                const auto &fv = named.at(n);
                // A value of 3 in a field at bit 5 has to be written as 0x60 in the header.
                EXPECT_EQ(value, uint64_t(fv.second) << fv.first->offset) << where << " (named value in place)";
                ++checked;
                continue;
            }
            ADD_FAILURE() << where << " = " << c.text
                          << ": neither in the register description nor in the core's; a register fact "
                             "must match one, anything else belongs on the allow-list with its reason";
        }
    }
    // For information only. It counts comparisons made, including those that failed.
    std::printf("platform register constants checked: %d\n", checked);
}

} // namespace
