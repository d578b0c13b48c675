// A byte stream to something outside the emulator: a terminal program on a pseudo-terminal, a
// client on a TCP socket of 127.0.0.1, a real serial port. All I/O is non-blocking; the owner
// calls service() often (board-sim at every stop of the CPU, sensor-sim in its loop).
//
//   auto ep = io::openEndpoint("tcp:5555", "console", stderr, err);  // null + err on failure
//   ep->where()            "127.0.0.1:5555", "/dev/pts/3", "/dev/ttyUSB0" (for the user)
//   ep->send(bytes, n)     queue bytes for the far side
//   ep->service(in)        notice attach/detach, write what is queued, append what arrived to `in`
//   ep->setBaud(b)         a serial port follows the rate the firmware programs (others ignore it)
//
// While nobody is attached (no client on the socket, no program has the pseudo-terminal open)
// bytes are kept, up to `bound` bytes; beyond it each new byte is dropped and counted. The first
// program to attach receives everything kept, in order. Nothing is read while nobody is attached.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace io {

struct EndpointStats {
    uint64_t bytesSent = 0;     // handed to the operating system
    uint64_t bytesReceived = 0; // read from the far side
    uint64_t dropped = 0;       // lost to the bound while nobody took them
    uint64_t attaches = 0;      // times a far side attached
};

class Endpoint {
public:
    static constexpr size_t kDefaultBound = 64 * 1024;

    // `label` begins each note ("board-sim: console"); notes (attached, detached) go to
    // `notes` when it is not null.
    Endpoint(std::string label, FILE *notes, size_t bound = kDefaultBound);
    virtual ~Endpoint();
    Endpoint(const Endpoint &) = delete;
    Endpoint &operator=(const Endpoint &) = delete;

    virtual std::string where() const = 0;
    // What kind of line it is: "pty", "tcp", "serial".
    virtual const char *kind() const = 0;
    void send(const uint8_t *bytes, size_t n);
    void service(std::vector<uint8_t> &in);
    // A descriptor to wait on for input or an attach (poll), or -1 when there is none to wait on.
    int waitFd() const { return fd_ >= 0 ? fd_ : idleFd(); }
    virtual void setBaud(double) {}

    bool attached() const { return fd_ >= 0; }
    size_t queued() const { return out_.size(); }
    size_t bound() const { return bound_; }
    const EndpointStats &stats() const { return stats_; }
    const std::string &label() const { return label_; }

protected:
    // Subclasses: look for a far side; return its descriptor (non-blocking) or -1. Called by
    // service() while nobody is attached.
    virtual int tryAttach() = 0;
    // The far side went away (end of file, hang-up, reset). `fd` is the descriptor tryAttach gave;
    // the subclass owns it (closes it or keeps it for the next attach).
    virtual void detached(int fd) = 0;
    // Called by service() while someone is attached (a server turns further clients away).
    virtual void whileAttached() {}
    // What to wait on while nobody is attached (a listening socket), or -1.
    virtual int idleFd() const { return -1; }
    // True when a read of 0 bytes means the far side is gone (sockets), false for a tty.
    virtual bool eofIsHangup() const { return true; }
    void note(const std::string &text) const;

private:
    void drop(const char *why);
    std::string label_;
    FILE *notes_;
    size_t bound_;
    std::deque<uint8_t> out_;
    int fd_ = -1;
    EndpointStats stats_;
};

// "pty", "tcp:PORT" (a server on 127.0.0.1; PORT 0 takes a free one, see where()),
// "connect:PORT" (a client of 127.0.0.1:PORT, retried until it answers), "serial:DEVICE".
// Null with `err` set when the line cannot be opened.
std::unique_ptr<Endpoint> openEndpoint(const std::string &spec, const std::string &label, FILE *notes,
                                       std::string &err, size_t bound = Endpoint::kDefaultBound);
std::unique_ptr<Endpoint> openPty(const std::string &label, FILE *notes, std::string &err, size_t bound);
std::unique_ptr<Endpoint> openTcpServer(int port, const std::string &label, FILE *notes, std::string &err,
                                        size_t bound);
std::unique_ptr<Endpoint> openTcpClient(int port, const std::string &label, FILE *notes, std::string &err,
                                        size_t bound);
std::unique_ptr<Endpoint> openSerial(const std::string &device, const std::string &label, FILE *notes,
                                     std::string &err, size_t bound);
// True when `spec` names one of the kinds above (the value itself may still fail to open).
bool isEndpointSpec(const std::string &spec);

// Wait until one of the endpoints has input or an attach pending, or `seconds` have passed.
void waitAny(const std::vector<Endpoint *> &eps, double seconds);

} // namespace io
