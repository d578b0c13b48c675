// The module wired to the chip model's UART1: the firmware's bytes written to the data register
// reach the module, its answers and stream arrive in the receive FIFO at the line's timing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/chip.h"
#include "sensor/board_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSysCtl = 0x400FE000u;
constexpr uint32_t kUart1 = 0x4000D000u;
constexpr uint32_t kDr = 0x000, kFr = 0x018, kIbrd = 0x024, kFbrd = 0x028, kLcrh = 0x02C,
                   kCtl = 0x030;

class SensorBoardPeer : public ::testing::Test {
protected:
    SensorBoardPeer() {
        chip.bus.onFault = [this](uint32_t, bool, const std::string &what) { faults.push_back(what); };
        // 80 MHz from the PLL, every gate on, UART1 at 921600 8N1 with FIFOs (divisor 5 + 27/64).
        // The crystal powered up before it is selected, an access between the RCC and RCC2
        // writes, the bypass kept until the lock; UART1's pins handed to it.
        wr(kSysCtl + 0x070, rd(kSysCtl + 0x070) | 0x80000000u | 0x800u);
        wr(kSysCtl + 0x060, rd(kSysCtl + 0x060) & ~0x1u);
        while (!(rd(kSysCtl + 0x050) & 0x100u)) chip.step(100);
        wr(kSysCtl + 0x060, (rd(kSysCtl + 0x060) & ~0x7C0u) | (0x15u << 6));
        (void)rd(kSysCtl + 0x070);
        wr(kSysCtl + 0x070, 0xC1000000u | 0x800u);
        while (!(rd(kSysCtl + 0x050) & 0x40u)) chip.step(100);
        wr(kSysCtl + 0x070, 0xC1000000u);
        wr(kSysCtl + 0x618, 0xFF);
        chip.step(3);
        chip.connectUartPins(1);
        setRate(5, 27);
    }
    void setRate(uint32_t ibrd, uint32_t fbrd) {
        wr(kUart1 + kCtl, 0);
        wr(kUart1 + kIbrd, ibrd);
        wr(kUart1 + kFbrd, fbrd);
        wr(kUart1 + kLcrh, 0x70);
        wr(kUart1 + kCtl, 0x301);
    }
    uint32_t rd(uint32_t a) { return chip.bus.read(a, 4); }
    void wr(uint32_t a, uint32_t v) { chip.bus.write(a, v, 4); }

    // The firmware's polled send: wait while the transmit FIFO is full.
    void send(const std::string &s) { send(Bytes(s.begin(), s.end())); }
    void send(const Bytes &b) {
        for (uint8_t c : b) {
            while (rd(kUart1 + kFr) & 0x20u) run(10);
            wr(kUart1 + kDr, c);
        }
    }
    // Runs for `us` microseconds, draining the receive FIFO as an interrupt handler would.
    void run(uint64_t us) {
        for (uint64_t i = 0; i < us; i += 10) {
            chip.step(800);
            while (!(rd(kUart1 + kFr) & 0x10u)) {
                uint32_t d = rd(kUart1 + kDr);
                received.push_back(uint8_t(d));
                if (d & 0xF00u) ++lineErrors;
            }
        }
    }

    chip::Chip chip;
    std::vector<std::string> faults;
    Bytes received;
    int lineErrors = 0;
};

TEST_F(SensorBoardPeer, FirmwareStartUpOverTheUartGivesTheStream) {
    sensor::PeerOptions opts;
    opts.motion = "line";
    opts.imuGrade = "ideal";
    sensor::BoardPeer peer(opts, chip, 1);
    EXPECT_FALSE(peer.truth().motionStarted);

    send(";221,94\n;86\n;82,1250,400000000,0\n;80,65,66,255,255,255,255,255,255\n");
    run(2000);
    EXPECT_EQ(received, Bytes({'\r', '\n', '\r', '\n', '\r', '\n', '\r', '\n'}));
    received.clear();
    send(Bytes{0xF9, 0x55, 0x55});
    run(100000); // 100 ms
    ASSERT_GE(received.size(), 8u + 79 * 32);
    EXPECT_EQ(received[4], 0x55);
    EXPECT_EQ(received[6], 0xFE);
    EXPECT_EQ(received[7], 0x00);
    for (size_t k = 0; k < 79; ++k) {
        const uint8_t *p = &received[8 + 32 * k];
        EXPECT_EQ(p[4], 0xFF) << k;
        EXPECT_EQ(p[6], 0xFE) << k;
        EXPECT_EQ(p[7], 24) << k;
    }
    EXPECT_EQ(lineErrors, 0);
    EXPECT_EQ(chip.uart(1).overruns(), 0u);
    EXPECT_GE(peer.stats().packetsStreamed, 80u);
    EXPECT_EQ(peer.stats().badCommands(), 0u);

    sensor::PeerTruth t = peer.truth();
    EXPECT_TRUE(t.motionStarted);
    EXPECT_NEAR(t.motionS, 0.1, 0.002);
    EXPECT_TRUE(t.stance); // the opening stand
    EXPECT_TRUE(t.hasPosition && t.hasAttitude);
    EXPECT_NEAR(t.attitude[0], 1.0, 1e-12);
    EXPECT_TRUE(faults.empty());
}

TEST_F(SensorBoardPeer, AWrongRateOnTheMicrocontrollerSideIsNotUnderstood) {
    sensor::BoardPeer peer(sensor::PeerOptions{}, chip, 1);
    setRate(43, 26); // 115200
    send(Bytes{0xF9, 0x56, 0x56});
    run(2000);
    EXPECT_EQ(peer.stats().framingErrors, 3u);
    EXPECT_EQ(peer.stats().commandsParsed, 0u);
    EXPECT_TRUE(received.empty());
}

TEST_F(SensorBoardPeer, BadOptionsAreReportedAndThePeerDetachesWhenDestroyed) {
    sensor::PeerOptions opts;
    opts.motion = "csv:/nonexistent.csv";
    std::string err;
    EXPECT_EQ(sensor::BoardPeer::create(opts, chip, 1, err), nullptr);
    EXPECT_NE(err.find("/nonexistent.csv"), std::string::npos);
    EXPECT_THROW(sensor::BoardPeer(opts, chip, 1), std::invalid_argument);
    {
        sensor::BoardPeer peer(sensor::PeerOptions{}, chip, 1);
        EXPECT_EQ(chip.uart(1).peer(), &peer);
    }
    EXPECT_EQ(chip.uart(1).peer(), nullptr);
    send(Bytes{0xF9, 0x56, 0x56}); // nobody listens; nothing breaks
    run(1000);
    EXPECT_TRUE(received.empty());
}

} // namespace
