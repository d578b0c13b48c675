/*
 * Turns times into SysCtlDelay counts, reads runs of bytes out of a ring buffer and prints numbers
 * as text. The ring copies find their bytes through wrapIndex, so they share its limit of one
 * wrap. Each labelled printer formats into a local buffer and hands it to printNumberText; the
 * forms without a label pass null to the labelled ones. Nothing here keeps state between calls.
 */
#include "utils/utilities.h"

#include <stdio.h>

#include "sysctl.h"
#include "uartstdio.h"

namespace {

// Every printer's local text: 19 characters and the terminator.
constexpr int kNumberTextSize = 20;

void printNumberText(const char *label, const char *text, int doCR) {
    if (label != nullptr) {
        UARTprintf(doCR ? "%s%s\n" : "%s%s", label, text);
    } else {
        UARTprintf(doCR ? "%s\n" : "%s", text);
    }
}

} // namespace

void delayMS(int ms) {
    // A negative value cast to unsigned would become a huge wait.
    if (ms <= 0) return;
    // Divide first, in unsigned arithmetic: counts of 3 cycles per millisecond.
    uint32_t countsPerMs = SysCtlClockGet() / 3000u;
    // At 80 MHz this is ms x 26666, which fits 32 bits up to 161065 ms.
    SysCtlDelay(static_cast<uint32_t>(ms) * countsPerMs);
}

void delayUS(int uS) {
    if (uS <= 0) return;
    uint32_t countsPerUs = SysCtlClockGet() / 3000000u;
    SysCtlDelay(static_cast<uint32_t>(uS) * countsPerUs);
}

int wrapIndex(int index, int bufSize) {
    // With bufSize 256, -1 becomes 255 and 256 becomes 0.
    if (index < 0) return index + bufSize;
    if (index < bufSize) return index;
    return index - bufSize;
}

int indexDiff(int first, int last, int bufSize) {
    if (last < first) return last + (bufSize - first) + 1;
    return last - first;
}

void copyWrappedBytes(uint8_t *target, uint8_t *buf, int index, int len, int bufSize) {
    for (int k = 0; k < len; k++) {
        // index + k must stay below 2 x bufSize, since only one wrap is taken off: index 250 with
        // len 12 ends at buf[5].
        target[k] = buf[wrapIndex(index + k, bufSize)];
    }
}

void getWrappedNSwapBytes(uint32_t *target, int qty, uint8_t *buf, int index, int size) {
    for (int w = 0; w * 4 < qty; w++) {
        int inWord = qty - w * 4;
        if (inWord > 4) inWord = 4;
        uint32_t word = 0;
        for (int k = 0; k < inWord; k++) {
            // Shifting places earlier ring bytes higher whatever the processor's byte order: a
            // final pair 0x12, 0x34 gives 0x00001234.
            word = (word << 8) | buf[wrapIndex(index + w * 4 + k, size)];
        }
        target[w] = word;
    }
}

void longToString(long val, int doCR) { longToStringL(nullptr, val, doCR); }
void unsignedLongToString(unsigned long val, int doCR) { unsignedLongToStringL(nullptr, val, doCR); }
void floatToString(float val, int doCR) { floatToStringL(nullptr, val, doCR); }
void shortToString(short val, int doCR) { shortToStringL(nullptr, val, doCR); }

void longToStringL(const char *label, long val, int doCR) {
    char text[kNumberTextSize];
    snprintf(text, sizeof text, "%li", val);
    printNumberText(label, text, doCR);
}

void unsignedLongToStringL(const char *label, unsigned long val, int doCR) {
    char text[kNumberTextSize];
    snprintf(text, sizeof text, "%lu", val);
    printNumberText(label, text, doCR);
}

void floatToStringL(const char *label, float val, int doCR) {
    char text[kNumberTextSize];
    // Magnitudes from about 1e11 need more than 19 characters; snprintf cuts the text there.
    snprintf(text, sizeof text, "%f", static_cast<double>(val));
    printNumberText(label, text, doCR);
}

void shortToStringL(const char *label, short val, int doCR) {
    char text[kNumberTextSize];
    snprintf(text, sizeof text, "%i", val);
    printNumberText(label, text, doCR);
}
