// Command packets on the wire, the pending-command ring, header options and stream set-up.
#include <functional>

#include "host_board.h"
#include "hw_gpio.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "hw_uart.h"
#include "interrupt.h"
#include "link_harness.h"

namespace {

class LinkCommands : public LinkBoard {};

std::string text(const char *s) { return std::string(s); }
// Returns a string rather than Bytes so that binary and ASCII cases share one field and compare
// directly with what firmwareSent returns.
std::string wire(const char *hexBytes) {
    Bytes b = hex(hexBytes);
    return std::string(b.begin(), b.end());
}

// One command call and the traces it must leave; ringLen is looked at only when ringCode is not
// negative.
struct CommandCase {
    const char *what;
    std::function<void(TestLink &)> send;
    std::string bytes;   // exactly what goes out on UART1
    int ringCode;        // newest pending-ring entry afterwards, -1: the ring is not touched
    int ringLen;
};

} // namespace

TEST_F(LinkCommands, EachCommandFormGoesOutExactly) {
    // The timing 1.25 ms, 400 s and 0 ms is sent in microseconds: 1250 is 00 00 04 E2 and
    // 400000000 is 17 D7 84 00 in the binary case below.
    auto streamSetup = [](TestLink &l) {
        l.setConfig(1.25f, 400.0f, 0.0f);
        l.addStreamCmd(0, 0x41);
        l.addStreamCmd(1, 0x42);
    };
    // A binary packet is a start byte, the command, big-endian data and the low byte of the sum of
    // command and data. For setBaud, 921600 is 00 0E 10 00 and E7 + 0E + 10 = 0x105, so the
    // checksum is 05. The start byte is F9 where a response header is wanted and F7 where it is
    // not. The ASCII form is ';', decimal numbers split by commas, and a newline, and it leaves
    // the ring alone. In the last case 2148 s is 2148000000 us, which read as a signed 32-bit
    // number is 2148000000 - 4294967296 = -2146967296.
    const CommandCase cases[] = {
        {"requestCQuat binary", [](TestLink &l) { l.requestCQuat(false); }, wire("F9 00 00"), 0x00, 16},
        {"requestTempF binary", [](TestLink &l) { l.requestTempF(false); }, wire("F9 2C 2C"), 0x2C, 4},
        {"requestCEulers binary", [](TestLink &l) { l.requestCEulers(false); }, wire("F9 01 01"), 0x01, 12},
        {"requestCGyro binary", [](TestLink &l) { l.requestCGyro(false); }, wire("F9 26 26"), 0x26, 12},
        {"requestCAccel binary", [](TestLink &l) { l.requestCAccel(false); }, wire("F9 27 27"), 0x27, 12},
        {"requestCCompass binary", [](TestLink &l) { l.requestCCompass(false); }, wire("F9 28 28"), 0x28, 12},
        {"requestRGyro binary", [](TestLink &l) { l.requestRGyro(false); }, wire("F9 41 41"), 0x41, 12},
        {"requestRAccel binary", [](TestLink &l) { l.requestRAccel(false); }, wire("F9 42 42"), 0x42, 12},
        {"startSteam binary", [](TestLink &l) { l.startSteam(false); }, wire("F9 55 55"), 0x55, 0},
        {"stopStream binary", [](TestLink &l) { l.stopStream(false); }, wire("F9 56 56"), 0x56, 0},
        {"reset binary", [](TestLink &l) { l.reset(false); }, wire("F9 E2 E2"), 0xE2, 0},
        {"setBaud binary", [](TestLink &l) { l.setBaud(921600, false); },
         wire("F9 E7 00 0E 10 00 05"), 0xE7, 0},
        {"setBaud keeps the previous command's length",
         [](TestLink &l) { l.requestTempF(false); l.setBaud(921600, false); },
         wire("F9 2C 2C F9 E7 00 0E 10 00 05"), 0xE7, 4},
        {"setTimeStamp binary has no header response",
         [](TestLink &l) { l.setTimeStamp(0x01020304u, false); }, wire("F7 5F 01 02 03 04 69"), 0x5F, 0},
        {"configInterrupt", [](TestLink &l) { l.configInterrupt(1, 2); }, wire("F7 1D 01 02 20"), 0x1D, 0},
        {"init binary", [](TestLink &l) { l.init(false); }, wire("F9 DD 00 00 00 5E 3B"), 0xDD, 0},
        {"sendStreamConfig binary", [&](TestLink &l) { streamSetup(l); l.sendStreamConfig(false); },
         wire("F9 52 00 00 04 E2 17 D7 84 00 00 00 00 00 AA F9 50 41 42 FF FF FF FF FF FF CD"), 0x50, 0},
        {"requestCQuat ASCII", [](TestLink &l) { l.requestCQuat(true); }, text(";0\n"), -1, 0},
        {"setBaud ASCII", [](TestLink &l) { l.setBaud(921600, true); }, text(";231,921600\n"), -1, 0},
        {"setTimeStamp ASCII", [](TestLink &l) { l.setTimeStamp(1000, true); }, text(";95,1000\n"), -1, 0},
        {"init ASCII", [](TestLink &l) { l.init(true); }, text(";221,94\n"), -1, 0},
        {"stopStream ASCII", [](TestLink &l) { l.stopStream(true); }, text(";86\n"), -1, 0},
        {"sendStreamConfig ASCII", [&](TestLink &l) { streamSetup(l); l.sendStreamConfig(true); },
         text(";82,1250,400000000,0\n;80,65,66,255,255,255,255,255,255\n"), -1, 0},
        {"timing of 2^31 us or more prints negative",
         [&](TestLink &l) { streamSetup(l); l.setConfig(1.25f, 2148.0f, 0.0f); l.sendStreamConfig(true); },
         text(";82,1250,-2146967296,0\n;80,65,66,255,255,255,255,255,255\n"), -1, 0},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh board, because the ring index and the last response length are
        // globals that would carry over from the case before.
        TearDown();
        SetUp();
        TestLink link;
        // Discards the constructor's registration message, so the check at the end of the loop
        // sees only what the command printed.
        console();
        c.send(link);
        EXPECT_EQ(hexText(firmwareSent()), hexText(c.bytes));
        if (c.ringCode < 0) {
            EXPECT_EQ(nextCmdIdx, 0);
        } else {
            // nextCmdIdx is the entry to be written next, so the newest is one behind it in a ring
            // of three; adding 2 avoids a negative index. With nextCmdIdx 1 this gives 0, and with
            // 0 it gives 2. After sendStreamConfig the newest is 0x50, the second of its two
            // packets.
            int newest = (nextCmdIdx + 2) % 3;
            EXPECT_EQ(lastCmd[newest], c.ringCode);
            EXPECT_EQ(lastResponseLen[newest], c.ringLen);
        }
        EXPECT_EQ(console(), "");
    }
}

TEST_F(LinkCommands, ConstructorOpensUart1At921600EightNOneOnPortB) {
    TestLink link;
    EXPECT_EQ(console(), "** VOREL Rx callback has been Registered...\n");
    EXPECT_EQ(uartBase, UART1_BASE);
    // 80 MHz / (16 x 921600) = 5.425: IBRD 5, FBRD 0.425 x 64 + 0.5 -> 27.
    EXPECT_EQ(hwRead32(UART1_BASE + UART_O_IBRD), 5u);
    EXPECT_EQ(hwRead32(UART1_BASE + UART_O_FBRD), 27u);
    uint32_t lcrh = hwRead32(UART1_BASE + UART_O_LCRH);
    // The mask picks the word length, stop bit and parity bits; the FIFO enable is bit 4 and is
    // checked by itself on the next line.
    EXPECT_EQ(lcrh & 0x6Eu, 0x60u) << "8 data bits, one stop bit, no parity";
    EXPECT_NE(lcrh & 0x10u, 0u) << "FIFOs on";
    EXPECT_EQ(hwRead32(UART1_BASE + UART_O_IFLS), 0x04u) << "TX 7/8, RX 1/8";
    EXPECT_EQ(hwRead32(UART1_BASE + UART_O_IM), 0x50u) << "receive and receive time-out interrupts";
    // Pins 0 and 1 must both be handed to the peripheral, and PCTL holds four bits for each pin,
    // so 0x11 selects function 1 on both.
    EXPECT_EQ(hwRead32(GPIO_PORTB_BASE + GPIO_O_AFSEL) & 0x03u, 0x03u);
    EXPECT_EQ(hwRead32(GPIO_PORTB_BASE + GPIO_O_PCTL) & 0xFFu, 0x11u);
    EXPECT_TRUE(IntIsEnabled(INT_UART1));
    // 0xFF marks an empty slot, so a new link streams nothing until addStreamCmd is called.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(link.slotAt(i), 0xFF);
    }
    EXPECT_EQ(expectedNumBytes, 7) << "registerRxCallback + init leave the first wait at 7 bytes";
}

TEST_F(LinkCommands, UartBaseOutsideTheTableIsRefused) {
    TestLink link;
    console();
    CUART port;
    // UART0 is a real port of the chip but is refused just like the made-up address. uartBase is a
    // global, so a refused init on a second CUART object must not redirect the link that is
    // already open.
    for (uint32_t base : {UART0_BASE, 0x12345678u}) {
        port.init(base, 115200, false);
        char expected[100];
        snprintf(expected, sizeof expected,
                 "CUART::init(): Error - Unsupported UART base 0x%08x, port not opened\n", base);
        EXPECT_EQ(console(), expected);
        EXPECT_EQ(uartBase, UART1_BASE) << "the open port stays the one in use";
    }
    // Sending through the first link shows that its port still works after the refusals, not just
    // that the variable kept its value.
    link.requestTempF(false);
    EXPECT_EQ(hexText(firmwareSent()), "F9 2C 2C");
}

TEST_F(LinkCommands, PacketsThatWouldNotFitFortyBytesAreRefused) {
    // The lengths sit on both sides of the limit. Binary adds 3 bytes (start, command, checksum)
    // and ASCII adds 5 for this two-digit command, so 38 and 36 data bytes both come to 41, the
    // size named in the expected message.
    struct {
        bool ascii;
        int len;
        bool sent;
    } cases[] = {
        {false, 37, true},  // 2 + 37 + checksum = 40
        {false, 38, false},
        {true, 35, true},   // ";65," + 35 + "\n" = 40
        {true, 36, false},
    };
    TestLink link;
    console();
    uint8_t data[40];
    memset(data, '7', sizeof data);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        // One link serves all the cases and the packets that are sent may move the ring, so the
        // index is compared with its value just before the call and not with 0.
        int ringBefore = nextCmdIdx;
        link.sendPkt(0x41, c.ascii, true, data, c.len);
        std::string out = firmwareSent();
        if (c.sent) {
            EXPECT_EQ(out.size(), 40u);
            EXPECT_EQ(console(), "");
        } else {
            EXPECT_EQ(out, "");
            // A packet that was not sent gets no answer, so it must not take a pending entry.
            EXPECT_EQ(nextCmdIdx, ringBefore);
            char expected[100];
            snprintf(expected, sizeof expected,
                     "CVOREL::sendPkt(): Error - Cmd 65 packet of %i bytes exceeds 40, not sent\n",
                     41);
            EXPECT_EQ(console(), expected);
        }
    }
}

TEST_F(LinkCommands, RequestsAreBlockedWhileStreamingExceptEulers) {
    // Holds member function pointers so one loop can run every request that must be blocked; the
    // name is also the start of the expected console message.
    struct {
        const char *name;
        bool (CVOREL::*op)(bool);
    } blocked[] = {
        {"requestRAccel", &CVOREL::requestRAccel}, {"requestCAccel", &CVOREL::requestCAccel},
        {"requestRGyro", &CVOREL::requestRGyro},   {"requestCGyro", &CVOREL::requestCGyro},
        {"requestCQuat", &CVOREL::requestCQuat},   {"requestCCompass", &CVOREL::requestCCompass},
        {"requestTempF", &CVOREL::requestTempF},
    };
    TestLink link;
    link.startSteam(false);
    firmwareSent();
    console();
    // A marker value: a blocked request must return before it changes the packet length the
    // receiver is waiting for, or the running stream would be framed wrongly.
    expectedPktLen = 3;
    for (const auto &b : blocked) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE((link.*b.op)(false));
        EXPECT_EQ(console(), std::string(b.name) + "() Blocked while Stream Enabled\n");
        EXPECT_EQ(firmwareSent(), "");
        EXPECT_EQ(expectedPktLen, 3);
    }
    // The Euler request is the exception and goes out while the stream is still enabled.
    EXPECT_TRUE(link.requestCEulers(false));
    EXPECT_EQ(hexText(firmwareSent()), "F9 01 01");
}

TEST_F(LinkCommands, FourUnansweredCommandsLeaveTheLastThreeInTheRing) {
    TestLink link;
    link.requestCQuat(false);
    link.requestTempF(false);
    link.requestCAccel(false);
    link.requestCCompass(false);
    // The fourth command wraps round to entry 0 and replaces the quaternion request 0x00 there, so
    // the ring reads 0x28, 0x2C, 0x27 and nextCmdIdx is 1. The response lengths must move along
    // with their codes.
    EXPECT_EQ(lastCmd[0], 0x28);
    EXPECT_EQ(lastCmd[1], 0x2C);
    EXPECT_EQ(lastCmd[2], 0x27);
    EXPECT_EQ(lastResponseLen[0], 12);
    EXPECT_EQ(lastResponseLen[1], 4);
    EXPECT_EQ(lastResponseLen[2], 12);
    EXPECT_EQ(nextCmdIdx, 1);
    EXPECT_EQ(lastCmdIdx, 0);
}

TEST_F(LinkCommands, StreamStartAlwaysLeavesTheReceiverInBinaryMode) {
    TestLink link;
    link.addStreamCmd(0, 0x41);
    link.addStreamCmd(1, 0x42);
    link.startSteam(true);
    EXPECT_EQ(firmwareSent(), ";85\n");
    // The start command itself went out as text (0x55 is 85), yet the receiver must expect binary,
    // since stream packets are framed by length.
    EXPECT_FALSE(isAscii);
    EXPECT_TRUE(isStreamEnabled);
    // Two slots of three 4-byte floats make 24 data bytes; the packet header is not included.
    EXPECT_EQ(expectedStreamPktLen, 24);
    link.stopStream(false);
    link.stopStream(false);
    EXPECT_EQ(hexText(firmwareSent()), "F9 56 56 F9 56 56") << "stop is sent even when not streaming";
    EXPECT_FALSE(isStreamEnabled);
}

TEST_F(LinkCommands, HeaderOptionsGiveTheHeaderSizeAndIdOffset) {
    // The expected bits follow the arguments in order, ack at bit 0 up to len at bit 6. Each
    // option adds one header byte except the time stamp, which adds four, so init's set gives 4 +
    // 1 + 1 + 1 + 1 = 8. idOffset counts the bytes ahead of the ID position: 4 + 1 + 1 = 6 for
    // init's set, and 1 in the last row, where the ID itself is off.
    struct {
        bool ack, ts, cmd, chk, id, sn, len;
        uint32_t bits;
        int bytes, idOffset;
    } cases[] = {
        {true, true, true, true, true, true, true, 0x7F, 10, 7},
        {false, false, false, false, false, false, false, 0x00, 0, 0},
        {false, true, true, true, true, false, true, 0x5E, 8, 6}, // what init sets
        {true, false, false, false, false, true, false, 0x21, 2, 1},
    };
    TestLink link;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_TRUE(link.packHeaderOptions(c.ack, c.ts, c.cmd, c.chk, c.id, c.sn, c.len));
        EXPECT_EQ(link.options(), c.bits);
        EXPECT_EQ(headerByteCnt, c.bytes);
        EXPECT_EQ(idOffBackFromId, c.idOffset);
        EXPECT_EQ(optionId, c.id);
        EXPECT_EQ(optionLen, c.len);
        EXPECT_EQ(optionSN, c.sn);
    }
    EXPECT_EQ(firmwareSent(), "") << "packing sends nothing";
}

TEST_F(LinkCommands, StreamTimingIsHeldInMicroseconds) {
    // A negative interval becomes 0. A duration of 5000 s would be 5000000000 us, more than 32
    // bits hold, so it stays at the largest value instead of wrapping to a short one.
    struct {
        float intervalMS, durationS, delayMS;
        uint32_t us[3];
    } cases[] = {
        {1.25f, 400.0f, 0.0f, {1250, 400000000, 0}},
        {-3.0f, 1.0f, 2.5f, {0, 1000000, 2500}},
        {0.0019f, 5000.0f, 1.0f, {1, 4294967295u, 1000}}, // fraction dropped; saturated
    };
    TestLink link;
    for (const auto &c : cases) {
        link.setConfig(c.intervalMS, c.durationS, c.delayMS);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(link.configAt(i), c.us[i]) << "interval " << c.intervalMS << " element " << i;
        }
    }
}

TEST_F(LinkCommands, StreamSlots) {
    TestLink link;
    console();
    EXPECT_TRUE(link.addStreamCmd(0, 0x41));
    // Putting the same code into the same slot again reports false and must not raise the count a
    // second time.
    EXPECT_FALSE(link.addStreamCmd(0, 0x41));
    EXPECT_EQ(link.slots(), 1);
    // Writing 0xFF empties the slot, which counts as a change: the call returns true and the count
    // goes back to 0.
    EXPECT_TRUE(link.addStreamCmd(0, 0xFF));
    EXPECT_EQ(link.slots(), 0);
    // The first index on either side of the valid range; a refused index must leave all slots and
    // the count as they were, which the loop below confirms.
    for (int bad : {-1, 8}) {
        EXPECT_FALSE(link.addStreamCmd(bad, 0x42));
        EXPECT_EQ(console(), "CVOREL::addStreamCmd(): Error - Slot " + std::to_string(bad) +
                                 " outside 0..7, Cmd 66 not added\n");
    }
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(link.slotAt(i), 0xFF);
    }
    EXPECT_EQ(link.slots(), 0);
}

TEST_F(LinkCommands, StreamSizeFollowsTheSizeTable) {
    // The sizes are added slot by slot: 16 + 4 + 12 = 32 in the second row. An empty slot adds
    // nothing and prints nothing, while an unknown code adds nothing but is reported.
    struct {
        std::vector<uint8_t> slots;
        int size;
        const char *console;
    } cases[] = {
        {{0x41, 0x42}, 24, ""},
        {{0x00, 0x2C, 0x41}, 32, ""},
        {{0x41, 0xFF, 0x42}, 24, ""},
        {{0x50, 0x41}, 12, "getStreamSize(): Unrecognized Cmd 80\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        TearDown();
        SetUp();
        TestLink link;
        console();
        for (size_t i = 0; i < c.slots.size(); i++) {
            link.addStreamCmd((int)i, c.slots[i]);
        }
        EXPECT_EQ(link.getStreamSize(), c.size);
        EXPECT_EQ(console(), c.console);
    }
    TestLink link;
    console();
    EXPECT_EQ(link.getDataSize(0x00), 16);
    EXPECT_EQ(link.getDataSize(0x2C), 4);
    EXPECT_EQ(link.getDataSize(0x01), 12);
    EXPECT_EQ(link.getDataSize(0x42), 12);
    EXPECT_EQ(console(), "");
    // Asked directly, getDataSize reports 0xFF as unknown, unlike getStreamSize, which passes over
    // empty slots silently.
    EXPECT_EQ(link.getDataSize(0xFF), 0);
    EXPECT_EQ(link.getDataSize(0x43), 0);
    EXPECT_EQ(console(), "getDataSize(): Unrecognized Cmd 255\ngetDataSize(): Unrecognized Cmd 67\n");
}

TEST(LinkByteOrder, WireValuesAreBigEndian) {
    // 0x42C80000 is 100.0 as an IEEE 754 single; the same value is given in both byte orders, one
    // for each reader.
    uint8_t be[4] = {0x42, 0xC8, 0x00, 0x00};
    EXPECT_EQ(extractSwapBytesToFloat32(be), 100.0f);
    uint8_t le[4] = {0x00, 0x00, 0xC8, 0x42};
    EXPECT_EQ(extractBytesToFloat32(le), 100.0f);
    uint8_t b[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(swap4Bytes(b), 0x01020304u);
    // The length at index 7 is 0, so the sum must be 0 and no data byte may be read; the array
    // ends right there.
    uint8_t empty[8] = {1, 2, 3, 4, 5, 6, 7, 0};
    EXPECT_EQ(computeChecksum(empty), 0);
    // The data starts at index 8 and the sum keeps its low byte only: 0x80 + 0x80 + 0x05 = 0x105,
    // which gives 0x05.
    uint8_t three[11] = {0, 0, 0, 0, 0, 0, 0xFE, 3, 0x80, 0x80, 0x05};
    EXPECT_EQ(computeChecksum(three), 0x05);
}
