// The protocol's commands over a fake target: the replies GDB relies on, the error answers for
// malformed and refused requests, and the actions that end a session.
#include <gtest/gtest.h>

#include <string>

#include "fake_target.h"
#include "register_layout.h"
#include "rsp_framing.h"
#include "session.h"
#include "target_xml.h"

namespace {

// Hands command payloads to a gdb::Session working on a FakeTarget, then checks the reply, the
// returned action and what the target recorded. No framing takes part: handle() gets the text
// without '$', checksum or escapes. In Fixture the target must be declared before the session,
// which is constructed from it. Where a test keeps one fixture, later commands see the registers,
// memory and counters left by earlier ones.
struct Fixture {
    FakeTarget t;
    gdb::Session s{t};
    // The reply starts empty on each call, so an earlier answer cannot be mistaken for this one.
    std::string ask(const std::string &p, gdb::Session::Action *action = nullptr) {
        std::string reply;
        gdb::Session::Action a = s.handle(p, reply);
        if (action) *action = a;
        return reply;
    }
    // A whole qXfer document read in parts of `chunk` bytes.
    std::string readDocument(const std::string &prefix, size_t chunk) {
        // The text gathered so far gives the next offset, in hex: with parts of 100 bytes the
        // ranges are "0,64", then "64,64". The first character of a reply is a marker and is cut
        // off: 'm' means more follows, 'l' that this was the last part.
        std::string doc;
        for (;;) {
            char range[32];
            std::snprintf(range, sizeof range, "%zx,%zx", doc.size(), chunk);
            std::string r = ask(prefix + range);
            EXPECT_FALSE(r.empty());
            // EXPECT_FALSE does not stop the run, and substr(1) on an empty string would throw.
            if (r.empty()) return doc;
            doc += r.substr(1);
            if (r[0] == 'l') return doc;
            EXPECT_EQ(r[0], 'm');
        }
    }
};

TEST(Session, AnnouncesPacketSizeAndDocuments) {
    Fixture f;
    std::string r = f.ask("qSupported:multiprocess+;swbreak+;hwbreak+");
    // The size is in hex: 16384 bytes.
    EXPECT_NE(r.find("PacketSize=4000"), std::string::npos) << r;
    EXPECT_NE(r.find("qXfer:features:read+"), std::string::npos);
    EXPECT_NE(r.find("qXfer:memory-map:read+"), std::string::npos);
    EXPECT_EQ(f.ask("vCont?"), "vCont;c;C;s;S");
}

TEST(Session, DocumentsReadInParts) {
    Fixture f;
    EXPECT_EQ(f.readDocument("qXfer:features:read:target.xml:", 100), gdb::targetDescription());
    EXPECT_EQ(f.readDocument("qXfer:memory-map:read::", 64), gdb::memoryMap());
    // An unknown document is an error, not the empty answer, which would mean that the request
    // itself is unsupported.
    EXPECT_EQ(f.ask("qXfer:features:read:other.xml:0,100"), "E00");
    const std::string &x = gdb::targetDescription();
    for (const char *feature : {"org.gnu.gdb.arm.m-profile", "org.gnu.gdb.arm.vfp", "org.gnu.gdb.arm.m-system"})
        EXPECT_NE(x.find(feature), std::string::npos) << feature;
    for (const char *reg : {"\"xpsr\"", "\"d15\"", "\"fpscr\"", "\"msp\"", "\"primask\"", "\"control\""})
        EXPECT_NE(x.find(reg), std::string::npos) << reg;
    EXPECT_NE(gdb::memoryMap().find("type=\"flash\" start=\"0x0\" length=\"0x40000\""), std::string::npos);
}

TEST(Session, Registers) {
    Fixture f;
    // Each register gets a value of its own, so that a swapped order would show.
    for (int i = 0; i < gdb::kRegCount; ++i) f.t.regs[i] = 0x01020304u + uint64_t(i);
    f.t.regs[gdb::kRegD0] = 0x1122334455667788ull;
    std::string g = f.ask("g");
    // 16 core registers and xpsr, 16 doubles, fpscr and 6 system registers.
    EXPECT_EQ(g.size(), size_t((17 * 4 + 16 * 8 + 7 * 4) * 2));
    EXPECT_EQ(g.substr(0, 8), "04030201") << "little-endian";
    EXPECT_EQ(f.ask("p11"), "8877665544332211") << "d0 is register 0x11";
    EXPECT_EQ(f.ask("P11=0100000000000080"), "OK");
    // The first byte sent is the lowest one, so the final 80 ends up at the top.
    EXPECT_EQ(f.t.regs[gdb::kRegD0], 0x8000000000000001ull);
    EXPECT_EQ(f.ask("Pf=78563412"), "OK");
    EXPECT_EQ(f.t.regs[15], 0x12345678u);
    // G writes back what g read.
    std::string before = f.ask("g");
    // Changed after the snapshot, so that a G that did nothing would fail the comparison below.
    f.t.regs[3] = 0;
    EXPECT_EQ(f.ask("G" + before), "OK");
    EXPECT_EQ(f.ask("g"), before);
}

TEST(Session, Memory) {
    Fixture f;
    EXPECT_EQ(f.ask("M20000010,4:deadbeef"), "OK");
    EXPECT_EQ(f.ask("m20000010,4"), "deadbeef");
    EXPECT_EQ(f.ask("X20000012,3:a#}"), "OK") << "binary data, escapes already undone by the framing";
    // X put 61 23 7d at offsets 0x12 to 0x14, over "beef" and one byte more; the last 00 was never
    // written.
    EXPECT_EQ(f.ask("m20000010,6"), "dead61237d00");
    EXPECT_EQ(f.ask("m2000fffe,4"), "E14") << "runs past the end";
    EXPECT_EQ(f.ask("m0,4"), "E14");
    EXPECT_EQ(f.ask("Mffffffff,2:0000"), "E14") << "wraps the address space";
    EXPECT_EQ(f.ask("m20000000,0"), "");
    // A huge read is cut to what a packet holds; GDB asks again for the rest.
    std::string r = f.ask("m20000000,ffff");
    EXPECT_LT(r.size(), gdb::kMaxPacket);
    EXPECT_GT(r.size(), 0u);
}

TEST(Session, MalformedPacketsGetE01) {
    // Besides missing or non-hex numbers, these include an address of nine digits and data that
    // does not match its length, such as one byte for a four-byte write.
    const char *bad[] = {"m", "mzz,4", "m20000000", "m20000000,", "m20000000,4x", "m123456789,4",
                         "M20000000,4:00",  "M20000000,2:0g00", "M20000000,1", "X20000000,2:a",
                         "p", "pzz", "P1", "P1=12", "P1=1234567", "Z0,100", "Z0,,2", "z2,100,x",
                         "G00", "qRcmd,6", "cxyz", "qXfer:memory-map:read::zz", "vCont;q"};
    for (const char *p : bad) {
        Fixture f;
        EXPECT_EQ(f.ask(p), "E01") << p;
        // "cxyz" and "vCont;q" must be rejected before the target is resumed.
        EXPECT_EQ(f.t.resumes, 0) << p;
    }
}

TEST(Session, BreakpointsAndWatchpoints) {
    Fixture f;
    EXPECT_EQ(f.ask("Z0,16f0,2"), "OK");
    EXPECT_EQ(f.ask("Z1,16f0,2;X1,0"), "OK") << "conditions after ';' are ignored";
    EXPECT_EQ(f.ask("Z2,200002b4,4"), "OK");
    EXPECT_EQ(f.ask("z4,200002b4,4"), "OK");
    EXPECT_EQ(f.ask("Z1,dead,2"), "E22") << "refused by the target";
    EXPECT_EQ(f.ask("Z5,100,2"), "") << "a type the protocol may add later";
    // Six requests, four records: the target turned down 0xdead, and type 5 never got as far as
    // setBreak, which would have recorded it.
    ASSERT_EQ(f.t.breaks.size(), 4u);
    EXPECT_EQ(f.t.breaks[0], std::make_tuple(0, 0x16f0u, 2u, true));
    EXPECT_EQ(f.t.breaks[2], std::make_tuple(2, 0x200002b4u, 4u, true));
    EXPECT_EQ(f.t.breaks[3], std::make_tuple(4, 0x200002b4u, 4u, false));
}

TEST(Session, StopReplies) {
    struct Case {
        const char *what;
        gdb::StopInfo stop;
        const char *reply;
        gdb::Session::Action action;
    };
    // Fields not set here keep their defaults, which is why the watchpoint reports T05 just like a
    // plain StopInfo.
    gdb::StopInfo watch;
    watch.watchKind = "awatch";
    watch.watchAddress = 0x200002b4;
    gdb::StopInfo exited;
    exited.kind = gdb::StopInfo::kExited;
    exited.exitCode = 3;
    gdb::StopInfo killed;
    killed.kind = gdb::StopInfo::kTerminated;
    killed.signal = gdb::kSigSegv;
    gdb::StopInfo interrupted;
    interrupted.signal = gdb::kSigInt;
    const Case cases[] = {
        {"breakpoint or step", gdb::StopInfo(), "T05", gdb::Session::kReply},
        {"interrupt", interrupted, "T02", gdb::Session::kReply},
        {"watchpoint", watch, "T05awatch:200002b4;", gdb::Session::kReply},
        {"exit", exited, "W03", gdb::Session::kEnded},
        {"end after a fault", killed, "X0b", gdb::Session::kEnded},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.t.next = c.stop;
        gdb::Session::Action a;
        EXPECT_EQ(f.ask("c", &a), c.reply);
        EXPECT_EQ(a, c.action);
        // '?' repeats the last stop; the fake's lastStop() returns the same `next` as resume().
        EXPECT_EQ(f.ask("?"), c.reply);
    }
}

TEST(Session, ResumeForms) {
    Fixture f;
    f.ask("s");
    // Only the step counts here: one packet gives one resume, whatever actions follow the first.
    f.ask("vCont;s:1;c");
    f.ask("S05");
    EXPECT_EQ(f.t.steps, 3);
    f.ask("c100");
    // The fake's resume() leaves the registers alone, so the address written to register 15 can
    // still be read.
    EXPECT_EQ(f.t.regs[15], 0x100u) << "resume address";
    f.ask("C0e;200");
    EXPECT_EQ(f.t.regs[15], 0x200u);
    f.ask("vCont;c");
    EXPECT_EQ(f.t.resumes, 6);
    EXPECT_EQ(f.t.steps, 3);
}

TEST(Session, MonitorDetachKill) {
    Fixture f;
    // Command and output both travel as hex: "cycles" is sent as 6379636c6573.
    EXPECT_EQ(f.ask("qRcmd," + gdb::toHex("cycles")), gdb::toHex("did cycles\n"));
    EXPECT_EQ(f.t.lastMonitor, "cycles");
    EXPECT_EQ(f.ask("qRcmd," + gdb::toHex("quiet")), "OK") << "no output";
    gdb::Session::Action a;
    EXPECT_EQ(f.ask("D", &a), "OK");
    EXPECT_EQ(a, gdb::Session::kDetach);
    // The session still answers after a detach; handle() only reports the action, and acting on it
    // is up to the caller.
    f.ask("k", &a);
    EXPECT_EQ(a, gdb::Session::kKill);
    f.ask("vKill;a410", &a);
    EXPECT_EQ(a, gdb::Session::kKill);
    EXPECT_EQ(f.ask("qTStatus"), "") << "unsupported queries get the empty answer";
}

} // namespace
