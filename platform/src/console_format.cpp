// The console's formatting core, shared by the target console (UARTprintf) and the host tests.
//
// Conversions: %c, %d and %i (int), %u, %x and %X (unsigned int, lower/upper-case hex), %p (the
// address in lower-case hex, zero-filled to at least 8 digits, no "0x"), %s (a null pointer
// prints "(null)") and %%. Each may carry a width: "%5d" pads with spaces on the left, "%05d"
// with zeros after the sign ("-0042"); strings and characters are always padded with spaces.
// No precision, no '-' or '+' flags, no length modifiers, no floating point.
//
// Anything else after a '%' - "%f", "%ld", "%-3d", a '%' at the very end - is printed literally
// as written and consumes no argument, so the mistake is visible in the output.
#include <stddef.h>
#include <stdint.h>

#include "uartstdio.h"

namespace {

constexpr unsigned kMaxWidth = 255; // wider requests are clipped (and there is no buffer to overrun)
constexpr int kMaxDigits = 2 * sizeof(uintptr_t) > 10 ? 2 * sizeof(uintptr_t) : 10;
constexpr int kPointerDigits = 8;

struct Out {
    ConsoleEmitFn emit;
    void *ctx;
    int total;

    void put(const char *text, int len) {
        if (len <= 0) return;
        emit(ctx, text, len);
        total += len;
    }
    void pad(char fill, int count) {
        static const char zeros[] = "0000000000000000";
        static const char spaces[] = "                ";
        const char *run = fill == '0' ? zeros : spaces;
        const int chunk = int(sizeof(zeros)) - 1;
        for (; count > 0; count -= chunk) put(run, count < chunk ? count : chunk);
    }
};

// Digits of `value` written backwards ending at `end`; returns the first digit.
char *decimal(char *end, uint32_t value) {
    do {
        *--end = char('0' + value % 10u);
        value /= 10u;
    } while (value);
    return end;
}

char *hex(char *end, uintptr_t value, bool upper, int minDigits) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char *p = end;
    do {
        *--p = digits[value & 0xFu];
        value >>= 4;
    } while (value || end - p < minDigits);
    return p;
}

} // namespace

int consoleFormat(ConsoleEmitFn emit, void *ctx, const char *format, va_list args) {
    Out out{emit, ctx, 0};
    const char *p = format;
    while (*p) {
        const char *run = p;
        while (*p && *p != '%') ++p;
        out.put(run, int(p - run));
        if (!*p) break;

        const char *spec = p++;
        bool zeroFill = false;
        unsigned width = 0;
        if (*p == '0') {
            zeroFill = true;
            ++p;
        }
        for (; *p >= '0' && *p <= '9'; ++p)
            if (width <= kMaxWidth) width = width * 10u + unsigned(*p - '0');
        if (width > kMaxWidth) width = kMaxWidth;
        const char conv = *p;
        if (conv) ++p;

        char buf[kMaxDigits];
        char *const end = buf + sizeof(buf);
        const char *text = nullptr;
        int len = 0;
        bool negative = false;
        switch (conv) {
        case '%':
            out.put("%", 1);
            continue;
        case 'c':
            buf[0] = char(va_arg(args, int));
            text = buf;
            len = 1;
            zeroFill = false;
            break;
        case 's': {
            text = va_arg(args, const char *);
            if (!text) text = "(null)";
            const char *e = text;
            while (*e) ++e;
            len = int(e - text);
            zeroFill = false;
            break;
        }
        case 'd':
        case 'i': {
            const int v = va_arg(args, int);
            negative = v < 0;
            text = decimal(end, negative ? 0u - uint32_t(v) : uint32_t(v));
            len = int(end - text);
            break;
        }
        case 'u':
            text = decimal(end, va_arg(args, unsigned));
            len = int(end - text);
            break;
        case 'x':
        case 'X':
            text = hex(end, va_arg(args, unsigned), conv == 'X', 1);
            len = int(end - text);
            break;
        case 'p':
            text = hex(end, uintptr_t(va_arg(args, void *)), false, kPointerDigits);
            len = int(end - text);
            break;
        default:
            out.put(spec, int(p - spec));
            continue;
        }

        const int padding = int(width) - len - (negative ? 1 : 0);
        if (zeroFill) {
            if (negative) out.put("-", 1);
            out.pad('0', padding);
        } else {
            out.pad(' ', padding);
            if (negative) out.put("-", 1);
        }
        out.put(text, len);
    }
    return out.total;
}
