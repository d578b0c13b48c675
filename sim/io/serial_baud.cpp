/*
 * Reads the port's current settings and rewrites just the speed fields, so the raw mode and
 * character format set earlier through termios stay in force.
 */
#include "serial_baud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace io {

bool setArbitraryBaud(int fd, long baud) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = t.c_ospeed = speed_t(baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}

long deviceBaud(int fd) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return long(t.c_ospeed);
}

} // namespace io
