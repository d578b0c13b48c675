/*
 * Lets one debugger at a time control the core over a local TCP socket. run() alternates between
 * two modes: while the core is stopped, serve() blocks on the sockets and feeds bytes to the
 * packet reader and the session; while it runs, the core calls back poll(), which looks for a new
 * connection or an interrupt byte. Both modes share inbox_, so bytes left over when a packet
 * resumes the core are seen by poll() and later by serve(). A client_ of -1 means nobody is
 * attached.
 */
#include "server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace gdb {

namespace {
// How often the running core looks at the socket: 1 ms at 80 MHz.
constexpr uint64_t kPollCycles = 80000;
} // namespace

Server::Server(core::Cpu &cpu, CpuTarget &target, uint16_t port) : cpu_(cpu), target_(target), session_(target) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error(std::string("gdb: socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // this machine only
    if (::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || ::listen(listen_, 2) < 0) {
        // The text is taken before close(), which may change errno.
        std::string e = std::strerror(errno);
        ::close(listen_);
        throw std::runtime_error("gdb: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + e);
    }
    // With port 0 the system picks a free port; asking the socket gives the real number.
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The callback captures this, so the Server must stay alive, at the same address, for as long
    // as the core may call its pollers.
    cpu_.addPoller([this](core::Cpu &) { poll(); });
}

Server::~Server() {
    if (client_ >= 0) ::close(client_);
    if (listen_ >= 0) ::close(listen_);
}

void Server::send(const std::string &bytes) {
    if (client_ < 0) return;
    size_t off = 0;
    while (off < bytes.size()) {
        // send() may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into an error return in place of SIGPIPE, which by default ends the process.
        ssize_t n = ::send(client_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closeClient("connection lost");
            return;
        }
        off += size_t(n);
    }
}

void Server::closeClient(const char *why) {
    if (client_ < 0) return;
    ::close(client_);
    client_ = -1;
    inbox_.clear();
    // A fresh reader keeps half a packet of this connection from being joined to the next one's
    // bytes. Clearing the breaks keeps the core from stopping with nobody there to resume it.
    reader_ = PacketReader();
    target_.clearBreaks();
    std::fprintf(stderr, "board-sim: gdb: debugger %s; the run goes on\n", why);
}

// Called when a connection is waiting (or to wait for one).
void Server::accept() {
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    // Failure is silent: callers look at client_ to learn whether someone is attached.
    if (fd < 0) return;
    if (client_ >= 0) {
        static const char msg[] = "board-sim: another debugger is attached\n";
        ::send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL);
        ::close(fd);
        std::fprintf(stderr, "board-sim: gdb: refused a second debugger connection\n");
        return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    client_ = fd;
    std::fprintf(stderr, "board-sim: gdb: debugger attached\n");
}

// From the core's pollers: one poll() of both sockets per emulated millisecond.
void Server::poll() {
    if (cpu_.cycles() - lastPoll_ < kPollCycles) return;
    lastPoll_ = cpu_.cycles();
    pollfd p[2] = {{listen_, POLLIN, 0}, {client_, POLLIN, 0}};
    // Leftover bytes in inbox_ are looked at even when the sockets are quiet: the interrupt may
    // have arrived in the same read as the packet that resumed the core.
    if (::poll(p, client_ >= 0 ? 2 : 1, 0) <= 0 && inbox_.empty()) return;
    if (p[0].revents & POLLIN) {
        bool had = client_ >= 0;
        accept();
        if (!had && client_ >= 0) cpu_.stopForDebugger(); // attaching stops the core
    }
    if (client_ < 0) return;
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[512];
        ssize_t n = ::recv(client_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
            closeClient("disconnected");
            return;
        }
        if (n > 0) inbox_.append(buf, size_t(n));
    }
    // While the core runs only the interrupt byte means something; packets wait for the stop.
    for (size_t i = 0; i < inbox_.size(); ++i) {
        if (!reader_.inPacket() && uint8_t(inbox_[i]) == 0x03) {
            // Just this byte is taken out; the rest stays in order for serve().
            inbox_.erase(i, 1);
            cpu_.stopForDebugger();
            break;
        }
    }
}

Server::Outcome Server::serve() {
    while (client_ >= 0) {
        if (inbox_.empty()) {
            pollfd p[2] = {{client_, POLLIN, 0}, {listen_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                closeClient("lost (poll failed)");
                break;
            }
            if (p[1].revents & POLLIN) accept();
            if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = ::recv(client_, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                closeClient(n == 0 ? "disconnected" : "connection lost");
                break;
            }
            inbox_.assign(buf, size_t(n));
        }
        // One byte at a time: a resume inside handle() leaves the rest for the pollers.
        uint8_t b = uint8_t(inbox_[0]);
        inbox_.erase(0, 1);
        switch (reader_.feed(b)) {
        case PacketReader::kPacket: {
            // Acknowledged before handle(), which may run the core for a long time before there is
            // a reply.
            send("+");
            std::string reply;
            Session::Action a = session_.handle(reader_.payload(), reply);
            if (a == Session::kKill) return kKilled;
            if (client_ < 0) return kDetached; // gone while the core ran
            // Kept framed, since a '-' from the debugger asks for the same bytes again.
            lastReply_ = framePacket(reply);
            send(lastReply_);
            if (a == Session::kDetach) {
                closeClient("detached");
                return kDetached;
            }
            if (a == Session::kEnded) return kEnded;
            break;
        }
        case PacketReader::kBadChecksum: send("-"); break;
        case PacketReader::kOversized:
            // The '+' keeps the debugger from sending the same long packet again; the error
            // follows as an ordinary reply.
            send("+");
            lastReply_ = framePacket("E01");
            send(lastReply_);
            break;
        case PacketReader::kNak: send(lastReply_); break;
        default: break; // acks; an interrupt byte while stopped changes nothing
        }
    }
    return kDetached;
}

core::StopReason Server::run(bool wait) {
    if (wait) {
        std::fprintf(stderr, "board-sim: gdb: waiting for a debugger on 127.0.0.1:%u\n", unsigned(port_));
        while (client_ < 0) accept();
    } else {
        std::fprintf(stderr, "board-sim: gdb: listening on 127.0.0.1:%u\n", unsigned(port_));
    }
    for (;;) {
        if (client_ >= 0) {
            // An attach stops the core outside the target's resume(), so the stop has to be
            // recorded before serve() answers questions about it.
            target_.noteStop();
            Outcome o = serve();
            if (o == kKilled) {
                if (client_ >= 0) {
                    ::close(client_);
                    client_ = -1;
                }
                cpu_.endRun(core::StopReason::kKilled);
                return core::StopReason::kKilled;
            }
            // closeClient() is not used here, as it would report that the run goes on.
            if (o == kEnded) {
                ::close(client_);
                client_ = -1;
                return cpu_.stopReason();
            }
        }
        core::StopReason now = cpu_.stopReason();
        // A debugger may detach after a fault or a limit; the run is then over, and its reason is
        // returned instead of resuming.
        if (now != core::StopReason::kNone && now != core::StopReason::kDebug) return now;
        if (now == core::StopReason::kDebug) target_.resuming();
        cpu_.resume();
        core::StopReason why = cpu_.run();
        // A debug stop leads back to the top: into serve() if a debugger is attached, otherwise
        // straight on with the run.
        if (why != core::StopReason::kDebug) return why;
    }
}

} // namespace gdb
