// Faults injected on the module's transmit line (what the microcontroller receives) and in the
// module itself, from text such as "bitflip:1e-5", "burst:12.5,0.02" or "reset:m30".
//
//   bitflip:RATE     each transmitted bit flipped with probability RATE
//   drop:RATE        each byte lost with probability RATE (its line time still passes)
//   insert:RATE      after each byte, with probability RATE, one random byte more
//   burst:T,DUR      from T for DUR seconds the line carries random bytes back to back instead
//                    of what the module sends
//   stall:T,DUR      stream packets falling due from T for DUR seconds are not sent; the
//                    stream then carries on in its schedule
//   reset:T          the module resets at T as after command 0xE2
// Times are seconds of emulated time (from power-on of the board); written with a leading "m"
// ("stall:m20,0.5") they are seconds of motion time, counted from the first stream packet.
#pragma once
#include <string>
#include <vector>

namespace sensor {

struct FaultSpec {
    enum Kind { kBitFlip, kDrop, kInsert, kBurst, kStall, kReset } kind = kBitFlip;
    double rate = 0.0;      // bitflip, drop, insert
    double atS = 0.0;       // burst, stall, reset
    double durationS = 0.0; // burst, stall
    bool motionTime = false; // atS counts from the first stream packet
};

// False with `err` set when the text is not one of the forms above.
bool parseFault(const std::string &text, FaultSpec &out, std::string &err);
std::string describeFault(const FaultSpec &f);

} // namespace sensor
