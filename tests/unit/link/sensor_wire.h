// What the sensor module puts on the wire, for the tests and the fuzzer: big-endian words and
// packets with the response header the link configures (time stamp, command echo, checksum of
// the data, ID byte 0xFE, data length, then the data).
#pragma once
#include <cstdint>
#include <vector>

namespace sensorwire {

inline void putBe32(std::vector<uint8_t> &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back((uint8_t)(v >> s));
    }
}

inline std::vector<uint8_t> packet(uint8_t echo, uint32_t ts, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out;
    putBe32(out, ts);
    uint8_t sum = 0;
    for (uint8_t b : data) {
        sum = (uint8_t)(sum + b);
    }
    out.push_back(echo);
    out.push_back(sum);
    out.push_back(0xFE);
    out.push_back((uint8_t)data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace sensorwire
