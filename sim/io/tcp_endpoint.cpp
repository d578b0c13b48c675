// TCP on the loopback interface only (127.0.0.1): a server that takes one client at a time (a
// second client is turned away while one is attached), and a client that connects to such a
// server, trying again every 100 ms until it answers.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "endpoint.h"

namespace io {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void tune(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    // Bytes cross as they are sent: no coalescing of the small writes of a serial line.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

class TcpServer : public Endpoint {
public:
    TcpServer(int listenFd, int port, const std::string &label, FILE *notes, size_t bound)
        : Endpoint(label, notes, bound), listen_(listenFd), port_(port) {}
    ~TcpServer() override {
        if (client_ >= 0) ::close(client_);
        ::close(listen_);
    }
    std::string where() const override { return "127.0.0.1:" + std::to_string(port_); }
    const char *kind() const override { return "tcp"; }

protected:
    int tryAttach() override {
        int c = ::accept(listen_, nullptr, nullptr);
        if (c < 0) return -1;
        tune(c);
        client_ = c;
        return c;
    }
    void detached(int fd) override {
        ::close(fd);
        client_ = -1;
    }
    int idleFd() const override { return listen_; }
    // While a client is attached, a second one is refused at once.
    void whileAttached() override {
        int c;
        while ((c = ::accept(listen_, nullptr, nullptr)) >= 0) ::close(c);
    }

private:
    int listen_, port_;
    int client_ = -1;
};

class TcpClient : public Endpoint {
public:
    TcpClient(int port, const std::string &label, FILE *notes, size_t bound)
        : Endpoint(label, notes, bound), port_(port) {}
    ~TcpClient() override {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string where() const override { return "127.0.0.1:" + std::to_string(port_); }
    const char *kind() const override { return "tcp"; }

protected:
    int tryAttach() override {
        auto now = std::chrono::steady_clock::now();
        if (now < nextTry_) return -1;
        nextTry_ = now + std::chrono::milliseconds(100);
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) return -1;
        sockaddr_in a = loopback(port_);
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(s);
            return -1;
        }
        tune(s);
        fd_ = s;
        return s;
    }
    void detached(int fd) override {
        ::close(fd);
        fd_ = -1;
    }

private:
    int port_;
    int fd_ = -1;
    std::chrono::steady_clock::time_point nextTry_{};
};

} // namespace

std::unique_ptr<Endpoint> openTcpServer(int port, const std::string &label, FILE *notes, std::string &err,
                                        size_t bound) {
    std::signal(SIGPIPE, SIG_IGN); // a client that went away shows as EPIPE, not a signal
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    sockaddr_in a = loopback(port);
    socklen_t len = sizeof a;
    if (s < 0 || ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s, 2) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        err = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        if (s >= 0) ::close(s);
        return nullptr;
    }
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<Endpoint>(new TcpServer(s, ntohs(a.sin_port), label, notes, bound));
}

std::unique_ptr<Endpoint> openTcpClient(int port, const std::string &label, FILE *notes, std::string &,
                                        size_t bound) {
    std::signal(SIGPIPE, SIG_IGN);
    return std::unique_ptr<Endpoint>(new TcpClient(port, label, notes, bound));
}

} // namespace io
