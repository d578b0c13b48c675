// A pseudo-terminal: the emulator holds the master side, a terminal program opens the slave
// (its path is where()). The slave is put in raw mode once at creation (no echo, no line editing,
// no CR/LF translation: the firmware's bytes arrive as sent); the mode stays with the
// pseudo-terminal, though a terminal program usually sets its own. Linux reports a hang-up on the
// master while no program has the slave open: that is "nobody attached".
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "endpoint.h"

namespace io {

namespace {

class PtyEndpoint : public Endpoint {
public:
    PtyEndpoint(int master, std::string path, const std::string &label, FILE *notes, size_t bound)
        : Endpoint(label, notes, bound), master_(master), path_(std::move(path)) {}
    ~PtyEndpoint() override {
        drainToClient();
        ::close(master_);
    }
    std::string where() const override { return path_; }
    const char *kind() const override { return "pty"; }

protected:
    int tryAttach() override {
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 0) < 0 || (p.revents & POLLHUP)) return -1;
        return master_;
    }
    void detached(int) override {}
    bool eofIsHangup() const override { return false; }

private:
    // Closing the master hangs the slave up, and Linux then throws away whatever the terminal
    // program has not read yet: the last status line of a run could be lost. So while a program
    // is attached, hold the slave open ourselves (no hang-up meanwhile) and give the program up to
    // a second to read what is queued for it.
    void drainToClient() {
        if (!attached()) return;
        int s = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (s < 0) return;
        for (int waited = 0; waited < 100; ++waited) {
            int unread = 0;
            if (::ioctl(s, FIONREAD, &unread) != 0 || unread == 0) break;
            ::usleep(10000);
        }
        ::close(s);
    }

    int master_;
    std::string path_;
};

} // namespace

std::unique_ptr<Endpoint> openPty(const std::string &label, FILE *notes, std::string &err, size_t bound) {
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) {
        err = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        if (m >= 0) ::close(m);
        return nullptr;
    }
    const char *name = ::ptsname(m);
    std::string path = name ? name : "";
    int s = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (s < 0) {
        err = "cannot open the pseudo-terminal's slave " + path + ": " + std::strerror(errno);
        ::close(m);
        return nullptr;
    }
    termios t{};
    if (::tcgetattr(s, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(s, TCSANOW, &t);
    }
    ::close(s); // from now on the master sees a hang-up until a program opens the slave
    return std::unique_ptr<Endpoint>(new PtyEndpoint(m, path, label, notes, bound));
}

} // namespace io
