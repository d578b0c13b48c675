// A serial device (a USB-serial adapter, a real UART, or the slave side of another program's
// pseudo-terminal): raw 8N1, no flow control, at the rate the firmware programs. A rate within 3 %
// of a standard one (the firmware's 921600 baud comes out at 922190 from the divisors) takes the
// standard setting; any other rate is asked for exactly (setArbitraryBaud).
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "endpoint.h"
#include "serial_baud.h"

namespace io {

namespace {

struct Speed {
    double baud;
    speed_t code;
};
// The entries lie more than 6 % apart, so the 3 % windows in setBaud() don't overlap and a rate
// matches one entry at most.
const Speed kSpeeds[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {3000000, B3000000},
};

// Owns the descriptor from construction to destruction; losing an attachment does not close it.
class SerialEndpoint : public Endpoint {
public:
    SerialEndpoint(int fd, std::string device, const std::string &label, FILE *notes, size_t bound)
        : Endpoint(label, notes, bound), fd_(fd), device_(std::move(device)) {}
    ~SerialEndpoint() override { ::close(fd_); }
    std::string where() const override { return device_; }
    const char *kind() const override { return "serial"; }

    void setBaud(double baud) override {
        // A request within half a baud of the last one does nothing, so repeated calls neither
        // reprogram the port nor repeat the note.
        if (baud <= 0 || std::fabs(baud - baud_) < 0.5) return;
        baud_ = baud;
        for (const Speed &s : kSpeeds) {
            // 922190 / 921600 is 1.0006, so it takes B921600; 250000 / 230400 is 1.085, so it
            // matches nothing and goes to setArbitraryBaud().
            if (std::fabs(baud / s.baud - 1.0) > 0.03) continue;
            termios t{};
            if (::tcgetattr(fd_, &t) == 0) {
                ::cfsetispeed(&t, s.code);
                ::cfsetospeed(&t, s.code);
                // If the driver refuses the standard code the loop runs on, finds no other match,
                // and the exact rate is tried below.
                if (::tcsetattr(fd_, TCSANOW, &t) == 0) {
                    note(device_ + " at " + std::to_string(long(s.baud)) + " baud");
                    return;
                }
            }
        }
        if (setArbitraryBaud(fd_, long(std::lround(baud)))) note(device_ + " at " + std::to_string(std::lround(baud)) + " baud");
        else note("cannot set " + device_ + " to " + std::to_string(std::lround(baud)) + " baud: " + std::strerror(errno));
    }

protected:
    // The port is already open, so attaching hands back the same descriptor each time.
    int tryAttach() override { return fd_; }
    void detached(int) override {}
    // With VMIN and VTIME both 0 a read returns 0 when nothing has arrived, so zero bytes cannot
    // be taken as the end of the line.
    bool eofIsHangup() const override { return false; }

private:
    int fd_;
    std::string device_;
    double baud_ = 0;
};

} // namespace

std::unique_ptr<Endpoint> openSerial(const std::string &device, const std::string &label, FILE *notes,
                                     std::string &err, size_t bound) {
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK keeps open() from
    // waiting for a carrier.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        err = "cannot open " + device + ": " + std::strerror(errno);
        return nullptr;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        // The message is built before close(), which could overwrite errno.
        err = device + " is not a serial device: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    ::cfmakeraw(&t);
    // CSIZE is a mask over several bits and has to be cleared before CS8 is put in.
    t.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CRTSCTS | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    return std::unique_ptr<Endpoint>(new SerialEndpoint(fd, device, label, notes, bound));
}

} // namespace io
