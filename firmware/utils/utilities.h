// Busy-wait delays, index arithmetic for the 256-byte receive ring, and console printers for the
// numbers UARTprintf cannot format (it has no floating point and no length modifiers).
#pragma once
#include <stdint.h>

// Busy-waits about `ms` milliseconds / `uS` microseconds, derived from SysCtlClockGet() at the
// time of the call. SysCtlDelay spends 3 cycles per count, so at 80 MHz one millisecond is
// 26666 counts and one microsecond 26 counts (78 cycles, 0.975 us). Interrupts lengthen the wait.
// Zero or a negative argument returns at once.
void delayMS(int ms);
void delayUS(int uS);

// `index` brought into 0 .. bufSize-1 by at most one wrap (callers stay within one ring length).
int wrapIndex(int index, int bufSize);
// Distance from `first` to `last`. When the run wraps (last < first) the result is
// last + (bufSize - first) + 1, one more than the plain distance: indexDiff(250, 0, 256) is 7.
// The packet framer's header test depends on exactly this count.
int indexDiff(int first, int last, int bufSize);
// target[k] = buf[wrapIndex(index + k, bufSize)] for k = 0 .. len-1; nothing when len <= 0.
void copyWrappedBytes(uint8_t *target, uint8_t *buf, int index, int len, int bufSize);
// Gathers `qty` bytes of the ring `buf`, starting at `index` and wrapping at `size`, into the
// words at target[0 .. (qty+3)/4 - 1], each group of four ring bytes in reversed order: the ring's
// big-endian wire words become native little-endian words. A last, partial group fills the word's
// low bytes (its first ring byte lands in the highest byte used); unused bytes are zero.
void getWrappedNSwapBytes(uint32_t *target, int qty, uint8_t *buf, int index, int size);

// Console printers. Each formats the value into a 20-byte text (at most 19 characters, longer
// results are truncated) and prints it with "%s", after the label for the ...L forms, followed by
// a newline when doCR is non-zero. "%f" gives six decimals: 0.5 prints as 0.500000.
void longToString(long val, int doCR);
void unsignedLongToString(unsigned long val, int doCR);
void floatToString(float val, int doCR);
void shortToString(short val, int doCR);
void longToStringL(const char *label, long val, int doCR);
void unsignedLongToStringL(const char *label, unsigned long val, int doCR);
void floatToStringL(const char *label, float val, int doCR);
void shortToStringL(const char *label, short val, int doCR);
