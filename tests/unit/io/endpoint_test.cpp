// The lines to the outside world: what is kept while nobody is attached, what the first program to
// attach receives, input, a far side that goes away and comes back; a serial device's rate.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "endpoint.h"
#include "serial_baud.h"

namespace {

using Bytes = std::vector<uint8_t>;
// A literal passed here ends at its first zero byte, so test payloads must not contain one.
Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The program on the far side: a terminal on the pty's slave, or a TCP client.
int attachClient(io::Endpoint &ep) {
    // where() is a device path for a pty and ends in a colon and the port number for TCP. Both
    // kinds return a non-blocking descriptor, which readAll and the tests need so that a read with
    // no data returns at once.
    if (std::string(ep.kind()) == "pty") {
        int fd = ::open(ep.where().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return fd;
    }
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(std::stoi(ep.where().substr(ep.where().rfind(':') + 1))));
    // Connects while the socket is still blocking, so the connection stands when the call returns;
    // a non-blocking connect could return before that and look like a failure.
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return -1;
    ::fcntl(s, F_SETFL, O_NONBLOCK);
    return s;
}

// Services the endpoint until `done` holds (or a second has passed): the kernel passes bytes on
// asynchronously.
bool serviceUntil(io::Endpoint &ep, Bytes &in, const std::function<bool()> &done) {
    // The condition is tested after each service call, so it sees the effect of that call, and
    // bytes received on the way pile up in the caller's buffer.
    for (int i = 0; i < 1000; ++i) {
        ep.service(in);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Gives up after about a second and returns what it has. It may also return more than asked for,
// since a read takes up to 256 bytes, so comparing the whole result catches missing bytes and
// extra ones that came along.
Bytes readAll(int fd, size_t want) {
    Bytes got;
    for (int i = 0; i < 1000 && got.size() < want; ++i) {
        uint8_t buf[256];
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0) got.insert(got.end(), buf, buf + r);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

class LineKinds : public ::testing::TestWithParam<const char *> {
protected:
    std::unique_ptr<io::Endpoint> open(size_t bound) {
        std::string err;
        auto ep = io::openEndpoint(GetParam(), "test", nullptr, err, bound);
        EXPECT_TRUE(ep) << err;
        return ep;
    }
};

TEST_P(LineKinds, OutputWaitsForTheFirstProgramUpToTheBoundThenDropsAndCounts) {
    auto ep = open(8);
    ASSERT_TRUE(ep);
    Bytes in;
    // 13 bytes against a bound of 8: the first 8 stay queued and the last 5 are counted as
    // dropped.
    ep->send(bytes("0123456789ABC").data(), 13);
    ep->service(in);
    EXPECT_FALSE(ep->attached());
    EXPECT_EQ(ep->queued(), 8u);
    EXPECT_EQ(ep->stats().dropped, 5u);

    int c = attachClient(*ep);
    ASSERT_GE(c, 0);
    // Being attached is not enough: the queue must also be empty before the client is sure to find
    // all 8 bytes.
    ASSERT_TRUE(serviceUntil(*ep, in, [&] { return ep->attached() && ep->queued() == 0; }));
    EXPECT_EQ(readAll(c, 8), bytes("01234567")); // oldest first, nothing after the bound
    ASSERT_EQ(::write(c, "typed", 5), 5);
    ASSERT_TRUE(serviceUntil(*ep, in, [&] { return in.size() >= 5; }));
    EXPECT_EQ(in, bytes("typed"));
    EXPECT_EQ(ep->stats().attaches, 1u);
    ::close(c);
}

TEST_P(LineKinds, AFarSideThatLeavesIsNoticedAndTheNextOneGetsWhatCameMeanwhile) {
    auto ep = open(1024);
    ASSERT_TRUE(ep);
    Bytes in;
    int c1 = attachClient(*ep);
    ASSERT_TRUE(serviceUntil(*ep, in, [&] { return ep->attached(); }));
    ::close(c1);
    // The endpoint has to be serviced to notice the hang-up. Sending before that could hand the
    // bytes to the client that has left instead of queueing them.
    ASSERT_TRUE(serviceUntil(*ep, in, [&] { return !ep->attached(); }));
    ep->send(bytes("later").data(), 5);
    ep->service(in);
    EXPECT_EQ(ep->queued(), 5u);
    int c2 = attachClient(*ep);
    ASSERT_TRUE(serviceUntil(*ep, in, [&] { return ep->attached() && ep->queued() == 0; }));
    EXPECT_EQ(readAll(c2, 5), bytes("later"));
    // The count covers the endpoint's whole life, so the first client is still in it.
    EXPECT_EQ(ep->stats().attaches, 2u);
    ::close(c2);
}

// Port 0 lets the system pick a free port, so parallel runs do not collide; the client learns the
// real one from where().
INSTANTIATE_TEST_SUITE_P(Io, LineKinds, ::testing::Values("pty", "tcp:0"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param) == "pty" ? "Pty" : "Tcp";
                         });

TEST(TcpLine, ASecondClientIsTurnedAwayWhileOneIsAttached) {
    std::string err;
    auto ep = io::openEndpoint("tcp:0", "test", nullptr, err);
    ASSERT_TRUE(ep) << err;
    Bytes in;
    int c1 = attachClient(*ep);
    ASSERT_TRUE(serviceUntil(*ep, in, [&] { return ep->attached(); }));
    int c2 = attachClient(*ep);
    // The kernel completes the connection before the server accepts it, so the second client
    // connects normally and sees the refusal only afterwards, as an end of file.
    ASSERT_GE(c2, 0);
    ep->send(bytes("x").data(), 1);
    ASSERT_TRUE(serviceUntil(*ep, in, [&] {
        uint8_t b;
        // On this non-blocking socket 0 means closed, while -1 just means nothing has arrived yet
        // and the loop goes on.
        return ::read(c2, &b, 1) == 0; // the server closed it
    }));
    EXPECT_EQ(readAll(c1, 1), bytes("x"));
    ::close(c1);
    ::close(c2);
}

TEST(LineSpecs, BadSpecsAreRefusedWithAReason) {
    // 70000 is above the highest port, 65535. Each spec must yield no endpoint and also fill in
    // the reason.
    for (const char *spec : {"tcp:", "tcp:70000", "tcp:x", "connect:0", "serial:", "serial:/nonexistent/tty", "fifo:x"}) {
        std::string err;
        EXPECT_FALSE(io::openEndpoint(spec, "test", nullptr, err)) << spec;
        EXPECT_FALSE(err.empty()) << spec;
    }
    std::string err;
    // This path opens without trouble, so the refusal has to come from the check for a terminal.
    EXPECT_FALSE(io::openEndpoint("serial:/dev/null", "test", nullptr, err)) << "not a tty";
}

// A serial device: the far side of a pseudo-terminal stands in for a USB-serial adapter.
TEST(SerialLine, FollowsTheProgrammedRateAndCarriesBytesBothWays) {
    // The test keeps the master side and the endpoint opens the slave as its device. grantpt and
    // unlockpt must come first, or the slave cannot be opened.
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(m, 0);
    ASSERT_EQ(::grantpt(m), 0);
    ASSERT_EQ(::unlockpt(m), 0);
    std::string err;
    auto ep = io::openEndpoint(std::string("serial:") + ::ptsname(m), "test", nullptr, err);
    ASSERT_TRUE(ep) << err;
    // Near a standard rate: the standard setting; elsewhere the rate asked for.
    struct Case {
        double programmed;
        long expected;
    } cases[] = {{922190.2, 921600}, {115207.4, 115200}, {9599.0, 9600}, {250000.0, 250000}};
    // 922190.2 is within 0.07 percent of 921600 and snaps to it; 250000 is more than 8 percent
    // from 230400 and is kept as it is.
    for (const Case &c : cases) {
        ep->setBaud(c.programmed);
        // Line settings belong to the terminal, not to a descriptor, so a second open reads back
        // what the endpoint has set.
        int s = ::open(::ptsname(m), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_EQ(io::deviceBaud(s), c.expected) << c.programmed;
        termios t{};
        ASSERT_EQ(::tcgetattr(s, &t), 0);
        // In canonical mode input waits for a line end, and the "ok" written below without a
        // newline would not arrive.
        EXPECT_FALSE(t.c_lflag & ICANON);
        ::close(s);
    }
    Bytes in;
    ep->send(bytes("\xf9\x55\x55").data(), 3);
    ep->service(in);
    EXPECT_EQ(readAll(m, 3), bytes("\xf9\x55\x55"));
    ASSERT_EQ(::write(m, "ok", 2), 2);
    ASSERT_TRUE(serviceUntil(*ep, in, [&] { return in.size() >= 2; }));
    EXPECT_EQ(in, bytes("ok"));
    ::close(m);
}

} // namespace
