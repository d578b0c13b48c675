// The GDB remote serial protocol's framing: "$payload#cc" packets (cc = the modulo-256 sum of
// the payload bytes in hex), '}' escapes (the next byte XOR 0x20), the '+'/'-' acknowledgements
// and the lone 0x03 byte that asks a running target to stop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace gdb {

// Largest payload accepted (and announced as PacketSize); a longer packet is dropped whole.
constexpr size_t kMaxPacket = 16384;

// Byte-at-a-time decoder: feed every byte from the debugger, act on what comes out.
class PacketReader {
public:
    enum Event {
        kNothing,     // more bytes needed
        kPacket,      // payload() holds a packet with a good checksum (escapes undone)
        kBadChecksum, // answer '-': the debugger sends it again
        kOversized,   // a packet longer than kMaxPacket ended; its payload is gone
        kInterrupt,   // 0x03 outside a packet
        kAck,         // '+'
        kNak,         // '-': send the last reply again
    };
    Event feed(uint8_t byte);
    const std::string &payload() const { return payload_; }
    bool inPacket() const { return state_ != kIdle; }

private:
    enum State { kIdle, kData, kEscape, kSum1, kSum2 };
    State state_ = kIdle;
    std::string payload_;
    uint8_t sum_ = 0;
    int sumHigh_ = 0;
    bool overflow_ = false;
};

// "$payload#cc" with '$', '#', '}' and '*' escaped.
std::string framePacket(const std::string &payload);

// Hex helpers for the packets' fields.
std::string toHex(const void *data, size_t len);
std::string toHex(const std::string &s);
bool fromHex(const std::string &hex, std::string &out); // false on odd length or a non-hex digit
int hexDigit(char c);                                   // -1 if not a hex digit

} // namespace gdb
