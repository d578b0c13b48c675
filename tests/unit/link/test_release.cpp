// The release module's decoder (VOREL_RELEASE): same scaling as the navigation image, no trace,
// no pause.
#include "host_board.h"
#include "link_harness.h"
#include "zupt/nav_eq.h"

#if !defined(VOREL_RELEASE)
#error "built with the release module"
#endif

namespace {

class LinkRelease : public LinkBoard {};

} // namespace

TEST_F(LinkRelease, DecoderScalesAsTheImageAndStaysQuiet) {
    TestLink link;
    link.init(false);
    link.addStreamCmd(0, 0x41);
    link.addStreamCmd(1, 0x42);
    // Drains what init and the stream commands printed, so the last check sees only the decoder's
    // own output.
    console();
    struct {
        uint8_t echo;
        Bytes data;
    } cases[] = {
        {0xFF, floats({100.0f, 0, 0, 1716.004f, 0, 0})},
        {0x41, floats({100.0f, 0, 0})},
        {0x42, floats({1716.004f, 0, 0})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.echo);
        // Zeroed for each case, or values left by the 0xFF packet would satisfy the checks for the
        // packets after it.
        angular_rates_in[0] = accelerations_in[0] = 0;
        debug0 = true;
        Bytes p = sensorPacket(c.echo, 3, c.data);
        uint8_t buf[PKT_SIZE] = {};
        memcpy(buf, p.data(), p.size());
        newPktCnt = 1;
        uint64_t before = hostChip().clock.cycles();
        EXPECT_TRUE(link.processPkt(buf));
        EXPECT_FALSE(debug0) << "cleared on entry";
        // A 0x42 packet carries no rates. 100 raw comes out as 7 degrees in radians: 7 * 0.0174533
        // = 0.122173.
        if (c.echo != 0x42) {
            EXPECT_NEAR(angular_rates_in[0], 0.1221730f, 1e-7f);
        }
        if (c.echo != 0x41) {
            EXPECT_EQ(accelerations_in[0], 1.0f);
        }
        // 26666 * 3 = 79998 cycles, just under the 80000 that make 1 ms at 80 MHz.
        EXPECT_LT(hostChip().clock.cycles() - before, 26666ull * 3) << "not even a millisecond";
        EXPECT_EQ(newPktCnt, 0);
    }
    EXPECT_EQ(console(), "");
}
