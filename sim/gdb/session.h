// The protocol's commands: one packet in, one reply out, over a Target. No I/O here: the
// server (server.h) moves the bytes, so every command can be tested on its own.
//
// Answers follow the protocol: "" for a command not supported, "E01" for a malformed packet,
// "E14" for memory that cannot be read or written, "E22" for a request the target refuses.
#pragma once
#include <string>

#include "target.h"

namespace gdb {

class Session {
public:
    enum Action {
        kReply,  // send the reply, wait for the next packet
        kDetach, // send the reply, then the debugger is gone and the run goes on
        kKill,   // the debugger ends the run (no reply is expected)
        kEnded,  // send the reply (an exit or termination report): the run is over
    };
    explicit Session(Target &target) : t_(target) {}
    // Handle one packet's payload. `reply` is the payload to send back.
    Action handle(const std::string &packet, std::string &reply);
    static std::string stopReply(const StopInfo &s);

private:
    std::string readRegisters();
    std::string writeRegisters(const std::string &hex);
    std::string readMemory(const std::string &args);
    std::string writeMemory(const std::string &args, bool binary);
    std::string breakpoint(const std::string &packet, bool on);
    std::string query(const std::string &packet);
    std::string xfer(const std::string &doc, const std::string &range);
    Action resume(const std::string &args, bool step, std::string &reply);

    Target &t_;
};

} // namespace gdb
