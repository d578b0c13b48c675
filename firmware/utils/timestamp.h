// Time stamps: seconds since start-up as a float, from the hibernation module's real-time clock
// (a seconds counter plus a 15-bit sub-seconds counter at 32768 Hz).
#pragma once
#include <stddef.h>

// True once the clock counts (set by initRTC, or later by getTimeStamp when the crystal was slow).
extern bool isInitialized;

// Starts (or restarts) the clock at 0 s. The 32.768 kHz crystal is waited for up to 3 s; if it
// has not started by then the console says so, isInitialized stays false and the time stamps are
// 0 until it starts (getTimeStamp looks at every call, one register read, and then starts the
// count from 0 s and says so).
void initRTC();
// Seconds since the clock was started: whole seconds + sub-seconds x 3.0518e-05 (single
// precision). Starts the clock first if nobody has. The seconds are read again after the
// sub-seconds until they agree, so a carry between the reads cannot add a second.
float getTimeStamp();
// A newly allocated 20-byte text of the current time stamp ("%0.12lf"), owned by the caller;
// null when the allocation fails (the navigation image's 8-byte heap cannot hold it).
unsigned char *getTimeStampString();
// Prints the current time stamp ("%0.12lf"), with a newline when doCR is non-zero.
void printTimeStamp(int doCR);

// Size of a time-stamp text, terminator included.
constexpr size_t kTimeStampTextSize = 20;
// Writes `seconds` as "%0.12lf" into text[0 .. size-1], truncating what does not fit (from
// 1000000 s on the full form needs more than 19 characters).
void formatTimeStamp(char *text, size_t size, float seconds);

#if defined(VOREL_HOST)
// Host seam: the allocator getTimeStampString uses (malloc unless a test replaces it).
extern void *(*timeStampAlloc)(size_t size);
#endif
