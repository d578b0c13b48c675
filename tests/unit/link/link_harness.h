// Test bench for the sensor link: the real drivers against the chip model, with the sensor's side
// of UART1 spoken as the module speaks it (sensorSends(streamPacket(...))) and what the firmware
// put on the wire read back (firmwareSent()).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw_access.h"
#include "vorel/CVOREL.h"

using Bytes = std::vector<uint8_t>;

// "F9 00 00" -> {0xF9, 0x00, 0x00}
Bytes hex(const char *text);
std::string hexText(const std::string &bytes);
std::string hexText(const Bytes &bytes);
Bytes concat(std::initializer_list<Bytes> parts);

void putBe32(Bytes &out, uint32_t v);
void putBeFloat(Bytes &out, float v);

// A packet as the module sends it with the header options the link configures: time stamp,
// command echo, checksum of the data, ID byte 0xFE, data length, data.
Bytes sensorPacket(uint8_t echo, uint32_t ts, const Bytes &data);
// Stream packet of the slots 0x41 (raw gyro) and 0x42 (raw accelerometer).
Bytes streamPacket(uint32_t ts, const float gyro[3], const float accel[3]);
Bytes floats(std::initializer_list<float> values);

// The board at reset with the clock at 80 MHz, the console on UART0 and vorelUartIntHandler
// bound to the UART1 vector; every link and navigation variable at its start-up value.
class LinkBoard : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The sensor module sends these bytes on UART1; time runs until they have arrived (plus two
    // byte times), the receive interrupt taking them as they come.
    void sensorSends(const Bytes &bytes);
    // Bytes the firmware sent on UART1 since the last call.
    std::string firmwareSent();
    // Console text since the last call, "\r\n" turned back into "\n".
    std::string console();
    // One UART1 byte time at the programmed rate, in seconds.
    double byteTime();
};

// A link object constructed on the board, with the protected operations reachable.
class TestLink : public CVOREL {
public:
    TestLink() : CVOREL(921600) {}
    using CVOREL::sendPkt;
    uint32_t configAt(int i) const { return config[i]; }
    uint8_t slotAt(int i) const { return slot[i]; }
    int slots() const { return slotCnt; }
    uint32_t options() const { return headerOptions; }
};

// The link as main sets it up for the stream: header options on (binary), slots 0x41 and 0x42,
// stream started in binary form; console and UART1 output so far discarded.
void startRawStream(TestLink &link);
