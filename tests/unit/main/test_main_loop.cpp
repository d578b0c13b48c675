// The foreground loop's packet step and status line (firmware/main.cpp) on the link test bench.
#include <cstring>

#include "link_harness.h"
#include "zupt/zupt.h"

bool stepOnPacket(CVOREL &imu, uint8_t *packet, bool &isAligning);
void printStatusLine(uint32_t passes);

namespace {

class MainLoop : public LinkBoard {};

// Only a packet that brought new readings gets an alignment step: one with an unknown echo and
// a good checksum still decodes (processPkt's result as specified), but runs no step on the
// previous sample.
TEST_F(MainLoop, OnlyPacketsWithNewReadingsGetAStep) {
    TestLink link;
    startRawStream(link);
    startInitializeINS();
    const float rest[3] = {0.0f, 0.0f, 0.0f};
    const float g[3] = {0.0f, 0.0f, 1716.0f};
    const struct {
        const char *what;
        Bytes packet;
        bool decodes;
        bool step;
    } cases[] = {
        {"stream packet, raw rates and accelerations", streamPacket(1000, rest, g), true, true},
        {"unknown echo, good checksum", sensorPacket(0x99, 1001, floats({1, 2, 3})), true, false},
        {"Euler angles", sensorPacket(0x01, 1002, floats({0.1f, 0.2f, 0.3f})), true, false},
        {"temperature", sensorPacket(0x2C, 1003, floats({72.5f})), true, false},
        {"calibrated rates", sensorPacket(0x26, 1004, floats({0, 0, 0})), true, true},
    };
    for (const auto &c : cases) {
        uint8_t buffer[PKT_SIZE] = {};
        std::memcpy(buffer, c.packet.data(), c.packet.size() < sizeof buffer ? c.packet.size() : sizeof buffer);
        newPktCnt = 1;
        console();
        const uint32_t decodedBefore = decodedPktCnt;
        bool aligning = true;
        EXPECT_EQ(stepOnPacket(link, buffer, aligning), c.step) << c.what;
        EXPECT_EQ(decodedPktCnt - decodedBefore, c.decodes ? 1u : 0u) << c.what;
        EXPECT_EQ(console().find('*') != std::string::npos, c.step) << c.what << ": the alignment star";
    }
}

// The loop-pass count is unsigned and printed so: past 2^31 passes (about 29 minutes at 1.24
// million a second) it reads on, never negative.
TEST_F(MainLoop, StatusLineCountIsNeverNegative) {
    console();
    printStatusLine(3000000000u);
    EXPECT_EQ(console(), "main(): cnt=3000000000  pktCnt=0 zeroCnt=0 zPktCnt=0  newPktCnt=0\n");
    printStatusLine(0xFFFFFFFFu + 1u);
    EXPECT_EQ(console(), "main(): cnt=0  pktCnt=0 zeroCnt=0 zPktCnt=0  newPktCnt=0\n");
}

} // namespace
