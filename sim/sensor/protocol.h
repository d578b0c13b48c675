// The sensor module's command set and wire formats, as the module understands them.
//
// Binary command:  start (0xF9 answer with header | 0xF7 answer without) · code · data · checksum
//                  checksum = (code + Σ data) mod 256; the data length follows from the code.
// ASCII command:   start (';' | ':') · code in decimal · [ ',' number ]* · '\n'
// Answer / stream packet header: the fields switched on in the header options, in bit order.
// Readings are big-endian IEEE-754 singles, x y z (quaternion x y z w).
#pragma once
#include <cstdint>

namespace sensor {

constexpr uint8_t kStartWithHeader = 0xF9;
constexpr uint8_t kStartPlain = 0xF7;
constexpr uint8_t kAsciiWithHeader = ';';
constexpr uint8_t kAsciiPlain = ':';
constexpr uint8_t kIdByte = 0xFE;
constexpr uint8_t kStreamEcho = 0xFF;
constexpr uint8_t kEmptySlot = 0xFF;
constexpr int kSlotCount = 8;

enum Command : uint8_t {
    kCmdQuaternion = 0x00,
    kCmdEuler = 0x01,
    kCmdInterrupt = 0x1D,
    kCmdGyro = 0x26,
    kCmdAccel = 0x27,
    kCmdCompass = 0x28,
    kCmdTemperature = 0x2C,
    kCmdRawGyro = 0x41,
    kCmdRawAccel = 0x42,
    kCmdStreamSlots = 0x50,
    kCmdStreamTiming = 0x52,
    kCmdStartStream = 0x55,
    kCmdStopStream = 0x56,
    kCmdSetTimeStamp = 0x5F,
    kCmdHeaderOptions = 0xDD,
    kCmdReset = 0xE2,
    kCmdBaud = 0xE7,
};

enum HeaderOption : uint32_t {
    kHdrAck = 0x01,     // 1 byte, 0 = command accepted
    kHdrTimeStamp = 0x02, // 4 bytes, microseconds, big-endian
    kHdrEcho = 0x04,    // 1 byte, command code or 0xFF for a stream packet
    kHdrChecksum = 0x08, // 1 byte, Σ data mod 256
    kHdrId = 0x10,      // 1 byte, 0xFE
    kHdrSerial = 0x20,  // 1 byte, low byte of the serial number
    kHdrLength = 0x40,  // 1 byte, data length
    kHdrAll = 0x7F,
};

// Data bytes of a binary command, or −1 for a code the module does not know.
constexpr int commandDataLength(uint8_t code) {
    switch (code) {
    case kCmdQuaternion: case kCmdEuler: case kCmdGyro: case kCmdAccel: case kCmdCompass:
    case kCmdTemperature: case kCmdRawGyro: case kCmdRawAccel: case kCmdStartStream:
    case kCmdStopStream: case kCmdReset:
        return 0;
    case kCmdInterrupt: return 2;
    case kCmdStreamSlots: return 8;
    case kCmdStreamTiming: return 12;
    case kCmdSetTimeStamp: case kCmdHeaderOptions: case kCmdBaud: return 4;
    default: return -1;
    }
}

// Numbers an ASCII command carries.
constexpr int asciiArgumentCount(uint8_t code) {
    switch (code) {
    case kCmdInterrupt: return 2;
    case kCmdStreamSlots: return 8;
    case kCmdStreamTiming: return 3;
    case kCmdSetTimeStamp: case kCmdHeaderOptions: case kCmdBaud: return 1;
    default: return commandDataLength(code) == 0 ? 0 : -1;
    }
}

// Bytes of a reading (answer data or stream slot), or −1 when the code is not a reading.
constexpr int readingSize(uint8_t code) {
    switch (code) {
    case kCmdQuaternion: return 16;
    case kCmdTemperature: return 4;
    case kCmdEuler: case kCmdGyro: case kCmdAccel: case kCmdCompass: case kCmdRawGyro:
    case kCmdRawAccel:
        return 12;
    default: return -1;
    }
}

// Raw scaling: angular rate in counts of 0.07 °/s, acceleration in counts of 1/1716.004 m/s².
constexpr double kRawGyroDegPerCount = 0.07;
constexpr double kRawAccelCountsPerMs2 = 1716.004;

} // namespace sensor
