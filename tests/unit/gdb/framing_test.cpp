// The protocol's framing: checksums, escapes, a packet restarted by '$', the interrupt byte, an
// oversized packet dropped whole with the stream still in step after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rsp_framing.h"

namespace {

using gdb::PacketReader;

// Feeds byte strings one byte at a time to a PacketReader and compares the events and payloads
// that come out. feedAll leaves out kNothing and copies payload() as soon as kPacket is reported,
// before the next byte goes in. The reader belongs to the caller, so its state carries over from
// one feedAll to the next. rawFrame builds frames from bytes already escaped, while
// gdb::framePacket does the escaping itself.
std::vector<PacketReader::Event> feedAll(PacketReader &r, const std::string &bytes, std::vector<std::string> *packets = nullptr) {
    std::vector<PacketReader::Event> out;
    for (char c : bytes) {
        PacketReader::Event e = r.feed(uint8_t(c));
        if (e == PacketReader::kNothing) continue;
        out.push_back(e);
        if (e == PacketReader::kPacket && packets) packets->push_back(r.payload());
    }
    return out;
}

// "$raw#cc" with raw sent as it is (escapes already in it).
std::string rawFrame(const std::string &raw) {
    // The sum is taken modulo 256 over the bytes as sent: "X0,1:}\x03" adds up to 0x19f and ends
    // in "#9f", although '}' and 0x03 decode to a single '#'.
    unsigned sum = 0;
    for (char c : raw) sum += uint8_t(c);
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02x", sum & 0xFF);
    return "$" + raw + "#" + cs;
}

// A rejected packet still has an entry in `events` but none in `packets`, which holds accepted
// payloads only.
struct Case {
    const char *what;
    std::string bytes;
    std::vector<PacketReader::Event> events;
    std::vector<std::string> packets;
};

TEST(Framing, Decoder) {
    const std::vector<Case> cases = {
        {"a packet", "$g#67", {PacketReader::kPacket}, {"g"}},
        {"upper-case checksum", "$m0,4#FD", {PacketReader::kPacket}, {"m0,4"}},
        {"bad checksum", "$g#68", {PacketReader::kBadChecksum}, {}},
        {"checksum not hex", "$g#6z", {PacketReader::kBadChecksum}, {}},
        {"escaped byte, checksum over the escape", rawFrame("X0,1:}\x03"), {PacketReader::kPacket}, {"X0,1:#"}},
        {"acks and the interrupt byte", "+-\x03", {PacketReader::kAck, PacketReader::kNak, PacketReader::kInterrupt}, {}},
        {"0x03 inside a packet is data", std::string("$\x03#03"), {PacketReader::kPacket}, {"\x03"}},
        {"'$' restarts a packet", "$m0,4$g#67", {PacketReader::kPacket}, {"g"}},
        {"noise between packets", "xyz$g#67", {PacketReader::kPacket}, {"g"}},
        {"empty packet", "$#00", {PacketReader::kPacket}, {""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new reader for each case, so that a half-read packet cannot affect the next one.
        PacketReader r;
        std::vector<std::string> packets;
        EXPECT_EQ(feedAll(r, c.bytes, &packets), c.events);
        EXPECT_EQ(packets, c.packets);
    }
}

TEST(Framing, EscapedPayloadRoundTrip) {
    std::string payload = "a$b#c}d*e";
    payload.push_back('\0');
    payload.push_back(char(0xFF));
    std::string framed = gdb::framePacket(payload);
    // The search starts at 1 to skip the opening '$'. The first hit must then be the closing '#',
    // which has just two checksum digits after it, hence size - 3.
    EXPECT_EQ(framed.find_first_of("$#", 1), framed.size() - 3) << "only the frame's own '$' and '#'";
    PacketReader r;
    std::vector<std::string> packets;
    EXPECT_EQ(feedAll(r, framed, &packets), std::vector<PacketReader::Event>{PacketReader::kPacket});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], payload);
}

TEST(Framing, OversizedPacketIsDroppedAndTheNextOneRead) {
    // 'a' needs no escape, so the payload is over the limit by exactly 10 bytes.
    std::string big(gdb::kMaxPacket + 10, 'a');
    PacketReader r;
    std::vector<std::string> packets;
    auto events = feedAll(r, gdb::framePacket(big) + "$g#67", &packets);
    // One kOversized for the whole packet, not one for each excess byte.
    EXPECT_EQ(events, (std::vector<PacketReader::Event>{PacketReader::kOversized, PacketReader::kPacket}));
    EXPECT_EQ(packets, std::vector<std::string>{"g"});
    // The largest packet accepted still comes through whole.
    std::string max(gdb::kMaxPacket, 'b');
    // The reader is kept on purpose, to show that it still takes a full-size packet after dropping
    // one; only the list is emptied of "g".
    packets.clear();
    feedAll(r, gdb::framePacket(max), &packets);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), gdb::kMaxPacket);
}

TEST(Framing, Hex) {
    std::string out;
    EXPECT_TRUE(gdb::fromHex("00ff7A", out));
    // The length is given because the string starts with a zero byte, which would otherwise end it
    // at once.
    EXPECT_EQ(out, std::string("\x00\xff\x7a", 3));
    EXPECT_EQ(gdb::toHex(out), "00ff7a");
    EXPECT_FALSE(gdb::fromHex("abc", out)) << "odd length";
    EXPECT_FALSE(gdb::fromHex("zz", out));
}

} // namespace
