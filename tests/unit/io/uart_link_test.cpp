// A UART of the chip model wired to a line: bytes from outside reach the receiver one frame apart
// at the programmed rate, a receiver that is not drained overruns as on a board, the firmware's
// bytes go out once their stop bit has ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "uart_link.h"

namespace {

constexpr uint32_t kUart1 = 0x4000D000u, kSysCtl = 0x400FE000u;
constexpr uint32_t kDr = 0x000, kIbrd = 0x024, kFbrd = 0x028, kLcrh = 0x02C, kCtl = 0x030;

// One end of a socket pair as the line; the test holds the other end.
class PairLine : public io::Endpoint {
public:
    explicit PairLine(int fd) : io::Endpoint("test", nullptr), fd_(fd) {}
    ~PairLine() override { ::close(fd_); }
    std::string where() const override { return "pair"; }
    const char *kind() const override { return "pair"; }

protected:
    int tryAttach() override { return fd_; }
    void detached(int) override {}

private:
    int fd_;
};

class UartLinkTest : public ::testing::Test {
protected:
    UartLinkTest() {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ::fcntl(sv[0], F_SETFL, O_NONBLOCK);
        ::fcntl(sv[1], F_SETFL, O_NONBLOCK);
        far_ = sv[1];
        wr(kSysCtl + 0x618, 0xFF); // UART clock gates
        chip.step(3);
        chip.connectUartPins(1);
        // 16 MHz (reset clock), divisor 8 + 43/64: 115207 baud, 8N1, FIFOs on.
        wr(kUart1 + kCtl, 0);
        wr(kUart1 + kIbrd, 8);
        wr(kUart1 + kFbrd, 43);
        wr(kUart1 + kLcrh, 0x70);
        wr(kUart1 + kCtl, 0x301);
        link.reset(new app::UartLink(chip, 1, std::unique_ptr<io::Endpoint>(new PairLine(sv[0]))));
        chip.uart(1).setPeer(link.get());
        link->tapRx([this](uint8_t b, double baud, uint64_t ps) { seen.push_back({b, baud, ps}); });
    }
    ~UartLinkTest() override { ::close(far_); }
    uint32_t rd(uint32_t a) { return chip.bus.read(a, 4); }
    void wr(uint32_t a, uint32_t v) { chip.bus.write(a, v, 4); }
    uint64_t framePs() { return uint64_t(chip.uart(1).byteTimeSeconds() * 1e12 + 0.5); }

    struct Seen {
        uint8_t b;
        double baud;
        uint64_t ps;
    };
    chip::Chip chip;
    std::unique_ptr<app::UartLink> link;
    std::vector<Seen> seen;
    int far_ = -1;
};

TEST_F(UartLinkTest, InputArrivesOneFrameApartAndAnUndrainedFifoOverruns) {
    uint8_t burst[20];
    for (int i = 0; i < 20; ++i) burst[i] = uint8_t(0x40 + i);
    ASSERT_EQ(::write(far_, burst, sizeof burst), 20);
    const uint64_t t0 = chip.clock.nowPs();
    link->poll();
    EXPECT_EQ(link->waiting(), 20u);
    chip.step(uint64_t(16e6 * 0.01)); // 10 ms: far longer than 20 frames
    ASSERT_EQ(seen.size(), 20u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].ps, t0 + (i + 1) * framePs()) << i;
        EXPECT_DOUBLE_EQ(seen[i].baud, chip.uart(1).baud());
    }
    // Nobody read the 16-deep FIFO: the last four were lost to an overrun, the first 16 are intact.
    EXPECT_EQ(chip.uart(1).overruns(), 4u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rd(kUart1 + kDr) & 0xFFu, 0x40u + uint32_t(i)) << i;
}

TEST_F(UartLinkTest, FirmwareBytesLeaveOnceTheirStopBitHasEnded) {
    wr(kUart1 + kDr, 'A');
    link->poll();
    uint8_t b = 0;
    EXPECT_LT(::read(far_, &b, 1), 1) << "still on the emulated line";
    chip.step(uint64_t(16e6 * 0.001));
    link->poll();
    ASSERT_EQ(::read(far_, &b, 1), 1);
    EXPECT_EQ(b, 'A');
}

} // namespace
