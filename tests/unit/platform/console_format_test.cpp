// The console's formatting core: every conversion, widths, signs, the literal fall-back.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <string>

#include "uartstdio.h"

namespace {

// Checks consoleFormat by collecting what it emits in a std::string, with no UART involved. This
// callback receives the string back through ctx and appends each piece, and fmt wraps the variadic
// call and compares the returned count with the bytes collected. The tables call fmt in their own
// rows, and one parameterized test compares each stored result with the expected text.
void append(void *ctx, const char *text, int len) { static_cast<std::string *>(ctx)->append(text, len); }

// Formats through consoleFormat and checks that its result counts exactly the bytes emitted.
std::string fmt(const char *format, ...) {
    // Must start empty: append only adds, so the size equals the returned count only if nothing
    // was there before.
    std::string out;
    va_list args;
    va_start(args, format);
    const int n = consoleFormat(append, &out, format, args);
    va_end(args);
    EXPECT_EQ(n, int(out.size())) << "count returned for \"" << format << "\"";
    return out;
}

// The text is produced when the row is built, because a variadic argument list cannot be stored
// for later. format only labels the row in messages, so it may be a plain name such as "dump
// line".
struct Case {
    const char *format;
    std::string produced;
    const char *expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter;
// without it a Case would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << '"' << c.format << '"'; }

class ConsoleFormat : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleFormat, ProducesExactText) {
    const Case &c = GetParam();
    EXPECT_EQ(c.produced, c.expected) << "format \"" << c.format << "\"";
}

// INT_MIN is here because its magnitude does not fit in an int, so negating it as an int would
// overflow. Pointers come out as eight zero-filled hex digits without a prefix.
const Case kConversions[] = {
    {"%c", fmt("%c", 'A'), "A"},
    {"%d", fmt("%d", 0), "0"},
    {"%d", fmt("%d", 42), "42"},
    {"%d", fmt("%d", -42), "-42"},
    {"%d", fmt("%d", INT_MIN), "-2147483648"},
    {"%d", fmt("%d", INT_MAX), "2147483647"},
    {"%i", fmt("%i", -7), "-7"},
    {"%u", fmt("%u", 4294967295u), "4294967295"},
    {"%x", fmt("%x", 0xbeefu), "beef"},
    {"%X", fmt("%X", 0xbeefu), "BEEF"},
    {"%x", fmt("%x", 0u), "0"},
    {"%x", fmt("%x", 0xFFFFFFFFu), "ffffffff"},
    {"%p", fmt("%p", reinterpret_cast<void *>(0x20000400)), "20000400"},
    {"%p", fmt("%p", reinterpret_cast<void *>(0x1f)), "0000001f"},
    {"%s", fmt("%s", "hello"), "hello"},
    {"%s", fmt("%s", static_cast<const char *>(nullptr)), "(null)"},
    {"%s", fmt("%s", ""), ""},
    {"%%", fmt("100%%"), "100%"},
    {"text", fmt("no conversions"), "no conversions"},
};
INSTANTIATE_TEST_SUITE_P(Conversions, ConsoleFormat, ::testing::ValuesIn(kConversions));

// A width is a minimum that includes the sign: -42 in %05d gets two zeros to reach five
// characters. For %10p the eight digits stay and two spaces go in front.
const Case kWidths[] = {
    {"%02x", fmt("%02x", 5u), "05"},
    {"%02x", fmt("%02x", 0x1abu), "1ab"}, // narrower than the number: no truncation
    {"%08X", fmt("%08X", 0xABu), "000000AB"},
    {"%5d", fmt("%5d", 42), "   42"},
    {"%5d", fmt("%5d", -42), "  -42"},
    {"%05d", fmt("%05d", -42), "-0042"}, // zeros go after the sign
    {"%03i", fmt("%03i", 7), "007"},
    {"%4u", fmt("%4u", 12u), "  12"},
    {"%3s", fmt("%3s", "ab"), " ab"},
    {"%03s", fmt("%03s", "ab"), " ab"}, // text is never zero-filled
    {"%3c", fmt("%3c", 'z'), "  z"},
    {"%10p", fmt("%10p", reinterpret_cast<void *>(0x20000400)), "  20000400"},
    {"dump line", fmt("[%i]= 0x%02x   ", 3, 0xau), "[3]= 0x0a   "},
    {"status line", fmt("main(): cnt=%i  pktCnt=%i\n", 800, -1), "main(): cnt=800  pktCnt=-1\n"},
};
INSTANTIATE_TEST_SUITE_P(Widths, ConsoleFormat, ::testing::ValuesIn(kWidths));

// Not supported: printed as written, and no argument is consumed, so the next conversion still
// gets its own argument.
const Case kUnknown[] = {
    {"%ld", fmt("%ld %d", 5), "%ld 5"},
    {"%f", fmt("%f|%d", 9), "%f|9"},
    {"%-3d", fmt("%-3d|%d", 4), "%-3d|4"},
    {"%5q", fmt("%5q"), "%5q"},
    {"trailing %", fmt("abc%"), "abc%"},
};
INSTANTIATE_TEST_SUITE_P(Unknown, ConsoleFormat, ::testing::ValuesIn(kUnknown));

// The field is cut to 255 characters by shortening the padding, not the number: 254 spaces, then
// the digit at index 254.
TEST(ConsoleFormatWidth, HugeWidthIsClippedNotOverrun) {
    const std::string s = fmt("%99999d", 1);
    EXPECT_EQ(s.size(), 255u);
    EXPECT_EQ(s.back(), '1');
    EXPECT_EQ(s.find_first_not_of(' '), 254u);
}

} // namespace
