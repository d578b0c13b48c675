// libFuzzer target over the GDB stub's protocol: the input is the byte stream from a debugger.
// Every byte goes through the packet reader; every packet through the command handler over a
// fake target (tests/unit/gdb/fake_target.h), and every reply must frame and read back intact.
// The first byte picks what a resume reports (a stop, a watchpoint, an exit, a termination).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fake_target.h"
#include "rsp_framing.h"
#include "session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FakeTarget target;
    switch (data[0] & 3) {
    case 1: target.next.watchKind = "watch", target.next.watchAddress = 0x20000010; break;
    case 2: target.next.kind = gdb::StopInfo::kExited, target.next.exitCode = data[0]; break;
    case 3: target.next.kind = gdb::StopInfo::kTerminated, target.next.signal = gdb::kSigSegv; break;
    default: break;
    }
    gdb::Session session(target);
    gdb::PacketReader reader;
    for (size_t i = 1; i < size; ++i) {
        if (reader.feed(data[i]) != gdb::PacketReader::kPacket) continue;
        std::string reply;
        gdb::Session::Action a = session.handle(reader.payload(), reply);
        if (a == gdb::Session::kKill) return 0;
        // The reply as the debugger receives it.
        gdb::PacketReader back;
        gdb::PacketReader::Event last = gdb::PacketReader::kNothing;
        for (char c : gdb::framePacket(reply)) last = back.feed(uint8_t(c));
        if (reply.size() > gdb::kMaxPacket) std::abort();
        if (last != gdb::PacketReader::kPacket || back.payload() != reply) std::abort();
        if (a == gdb::Session::kDetach || a == gdb::Session::kEnded) return 0;
    }
    return 0;
}
