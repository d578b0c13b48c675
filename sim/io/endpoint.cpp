/*
 * Moves bytes between a bounded output queue and whatever far side a subclass attaches. send()
 * only queues; service() does the I/O: it attaches if needed, writes the queue, then reads until
 * nothing is left. Any hard error or hang-up goes through drop(), which returns the endpoint to
 * the unattached state with its unsent bytes kept for the next attach. openEndpoint() chooses the
 * subclass from a text spec, and waitAny() lets the owner sleep between service() calls.
 */
#include "endpoint.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace io {

Endpoint::Endpoint(std::string label, FILE *notes, size_t bound)
    : label_(std::move(label)), notes_(notes), bound_(bound) {}

Endpoint::~Endpoint() = default;

void Endpoint::note(const std::string &text) const {
    if (notes_) std::fprintf(notes_, "%s %s\n", label_.c_str(), text.c_str());
}

void Endpoint::send(const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (out_.size() >= bound_) {
            // The newest bytes are lost, not the oldest: with a bound of 4 and 3 queued, sending 5
            // keeps one and counts 4 as dropped.
            stats_.dropped += n - i;
            return;
        }
        out_.push_back(bytes[i]);
    }
}

void Endpoint::drop(const char *why) {
    note(std::string("detached (") + why + "), keeping output for the next one");
    int fd = fd_;
    // Cleared before the hook runs, so attached() is already false there; the local copy still
    // tells the subclass which descriptor it was.
    fd_ = -1;
    detached(fd);
}

void Endpoint::service(std::vector<uint8_t> &in) {
    if (fd_ < 0) {
        fd_ = tryAttach();
        if (fd_ < 0) return;
        ++stats_.attaches;
        note("attached on " + where());
    } else {
        whileAttached();
    }
    // Out first, so a far side that answers at once sees what we sent.
    while (!out_.empty()) {
        uint8_t chunk[4096];
        size_t n = 0;
        // A deque is not contiguous, so its front is copied out for write().
        for (auto it = out_.begin(); it != out_.end() && n < sizeof chunk; ++it) chunk[n++] = *it;
        ssize_t w = ::write(fd_, chunk, n);
        if (w > 0) {
            // Only what the system took is removed: if 1000 of 4096 bytes went out, the other 3096
            // stay at the front, in order.
            out_.erase(out_.begin(), out_.begin() + w);
            stats_.bytesSent += uint64_t(w);
            continue;
        }
        // The far side is merely full or the call was interrupted; the bytes wait for the next
        // service() and reading still goes ahead.
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        drop(w < 0 ? std::strerror(errno) : "closed");
        return;
    }
    for (;;) {
        uint8_t buf[4096];
        ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r > 0) {
            in.insert(in.end(), buf, buf + r);
            stats_.bytesReceived += uint64_t(r);
            continue;
        }
        // For a tty, 0 bytes just means nothing to read. A closed pseudo-terminal slave shows up
        // on Linux as an EIO error and reaches drop() below.
        if (r == 0 && !eofIsHangup()) break;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        drop(r == 0 ? "closed" : std::strerror(errno));
        return;
    }
}

bool isEndpointSpec(const std::string &spec) {
    return spec == "pty" || spec.rfind("tcp:", 0) == 0 || spec.rfind("connect:", 0) == 0 ||
           spec.rfind("serial:", 0) == 0;
}

namespace {
bool portNumber(const std::string &s, int &port) {
    // strtol would turn an empty string into 0, a valid port for "tcp:".
    if (s.empty()) return false;
    char *end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end || v < 0 || v > 65535) return false;
    port = int(v);
    return true;
}
} // namespace

std::unique_ptr<Endpoint> openEndpoint(const std::string &spec, const std::string &label, FILE *notes,
                                       std::string &err, size_t bound) {
    err.clear();
    int port = 0;
    if (spec == "pty") return openPty(label, notes, err, bound);
    if (spec.rfind("tcp:", 0) == 0) {
        if (!portNumber(spec.substr(4), port)) err = "tcp:PORT wants a port number 0..65535: " + spec;
        else return openTcpServer(port, label, notes, err, bound);
    } else if (spec.rfind("connect:", 0) == 0) {
        if (!portNumber(spec.substr(8), port) || port == 0) err = "connect:PORT wants a port number 1..65535: " + spec;
        else return openTcpClient(port, label, notes, err, bound);
    } else if (spec.rfind("serial:", 0) == 0) {
        if (spec.size() == 7) err = "serial:DEVICE wants a device path";
        else return openSerial(spec.substr(7), label, notes, err, bound);
    } else {
        err = "unknown line '" + spec + "' (pty, tcp:PORT, connect:PORT or serial:DEVICE)";
    }
    return nullptr;
}

void waitAny(const std::vector<Endpoint *> &eps, double seconds) {
    std::vector<pollfd> fds;
    for (Endpoint *e : eps)
        if (e && e->waitFd() >= 0) fds.push_back({e->waitFd(), POLLIN, 0});
    // Rounds up, so 0.0001 s waits 1 ms; cut down to 0, it would make the caller's loop spin.
    int ms = seconds <= 0 ? 0 : int(seconds * 1000.0 + 0.999);
    if (fds.empty()) {
        if (ms > 0) ::usleep(useconds_t(seconds * 1e6));
        return;
    }
    ::poll(fds.data(), fds.size(), ms);
}

} // namespace io
