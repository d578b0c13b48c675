// board-sim's GDB remote stub: a TCP listener on 127.0.0.1, one debugger at a time, driving a
// CpuTarget through a Session.
//
// While the core runs, the stub looks at the socket from the core's pollers, at most once per
// emulated millisecond: for the 0x03 byte (stop), a new debugger (stop and serve it), a second
// one (refused with a message) or a disconnect (the debugger is gone, the run goes on). While the
// core is stopped the stub waits on the socket and emulated time stands still.
#pragma once
#include <cstdint>
#include <string>

#include "cpu.h"
#include "cpu_target.h"
#include "rsp_framing.h"
#include "session.h"

namespace gdb {

class Server {
public:
    // Listens at once (throws std::runtime_error when it cannot); port 0 takes a free one.
    Server(core::Cpu &cpu, CpuTarget &target, uint16_t port);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    uint16_t port() const { return port_; }

    // The whole run. `wait`: hold the core at the reset vector until a debugger resumes it.
    core::StopReason run(bool wait);

private:
    enum Outcome { kDetached, kKilled, kEnded };
    Outcome serve();
    void poll();
    void accept();
    void closeClient(const char *why);
    void send(const std::string &bytes);

    core::Cpu &cpu_;
    CpuTarget &target_;
    Session session_;
    PacketReader reader_;
    int listen_ = -1, client_ = -1;
    uint16_t port_ = 0;
    std::string inbox_; // bytes received and not yet looked at
    std::string lastReply_;
    uint64_t lastPoll_ = 0;
};

} // namespace gdb
