// Setting a serial device to a rate that is not one of the standard termios speeds (Linux
// termios2, BOTHER). Kept apart: the kernel's termios header clashes with the C library's.
#pragma once

namespace io {
// True on success; errno is set on failure.
bool setArbitraryBaud(int fd, long baud);
// The output rate the device is set to, in baud (0 when it cannot be read).
long deviceBaud(int fd);
} // namespace io
