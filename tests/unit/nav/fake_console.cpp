/*
 * Stands in for UARTprintf: each call is formatted into a 256-byte buffer, cut at 255 characters,
 * and appended to one string.
 */
#include "fake_console.h"

#include <stdarg.h>
#include <stdio.h>

#include "uartstdio.h"

static std::string recorded;

void fakeConsoleClear() { recorded.clear(); }
std::string fakeConsoleText() { return recorded; }

extern "C" void UARTprintf(const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    recorded += text;
}
