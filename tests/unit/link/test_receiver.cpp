// The UART1 receive path: the port's ring and callback contract, and the framer of answers and
// stream packets, fed the way the module feeds it.
#include <cstring>
#include <random>
#include <tuple>

#include "host_board.h"
#include "interrupt.h"
#include "link_harness.h"
#include "uartstdio.h"
#include "zupt/nav_eq.h"

namespace {

const float kGyro[3] = {100.0f, -200.0f, 50.0f};
const float kAccel[3] = {1716.004f, 0.0f, -3432.008f};

Bytes stream(uint32_t ts) { return streamPacket(ts, kGyro, kAccel); }

std::string pktBytes(size_t n) { return hexText(Bytes(pkt, pkt + n)); }

// Writes `bytes` into the receive ring from position `at`, wrapping at 256, as the handler would.
void ringHolds(int at, const Bytes &bytes) {
    for (size_t k = 0; k < bytes.size(); k++) {
        rxBuf[(at + (int)k) % 256] = bytes[k];
    }
}

class LinkPort : public LinkBoard {};

class LinkFramer : public LinkBoard {
protected:
    void SetUp() override {
        LinkBoard::SetUp();
        link = new TestLink;
        startRawStream(*link);
    }
    void TearDown() override {
        delete link;
        LinkBoard::TearDown();
    }
    // What the interrupt had to report, as the main loop prints it; the interrupt itself
    // printed nothing (its console output would hold it longer than the FIFO's headroom).
    std::string reported() {
        EXPECT_EQ(console(), "") << "printed inside the interrupt";
        std::string text;
        for (int pass = 0; pass < 50; pass++) {
            printLinkReports();
            hostAdvanceSeconds(0.002); // the console line drains its ring meanwhile
            text += console();
        }
        return text;
    }
    TestLink *link = nullptr;
};

} // namespace

// ---- Port: receive ring and callback contract ----

TEST_F(LinkPort, FirstCallbackComesWithTheSeventhByteThenEveryInterruptWhenItAsksForNothing) {
    TestLink link; // header options still off: the framer discards and asks for 0 bytes
    console();
    debug3 = true;
    sensorSends(hex("01 02 03 04 05 06"));
    EXPECT_EQ(console(), "") << "six bytes: no call yet";
    EXPECT_EQ(expectedNumBytes, 1);
    EXPECT_EQ(lastNumBytesRxd, 6);

    sensorSends(hex("07 08"));
    EXPECT_EQ(console(), "\n** rxCB(): newBytes=8, index=8, pktByteCnt=0, curPktStartIdx=0\n");
    EXPECT_EQ(expectedNumBytes, 0);
    EXPECT_EQ(lastNumBytesRxd, 0);

    sensorSends(hex("FE 18 FE 18"));
    EXPECT_EQ(console(), "\n** rxCB(): newBytes=2, index=10, pktByteCnt=0, curPktStartIdx=8\n"
                         "\n** rxCB(): newBytes=2, index=12, pktByteCnt=0, curPktStartIdx=10\n");
    // Without ID and length options nothing is framed, and the next start follows the dropped bytes.
    EXPECT_EQ(state, PKT_ID);
    EXPECT_EQ(curPktStartIdx, 12);
    EXPECT_EQ(newPktCnt, 0);
    EXPECT_EQ(rxIntCnt, 6u);
}

// The interrupt count is unsigned: past its largest value it wraps to 0 (well defined, never
// negative) and goes on counting.
TEST_F(LinkPort, ReceiveInterruptCountWrapsToZero) {
    TestLink link;
    console();
    rxIntCnt = 0xFFFFFFFFu;
    sensorSends(hex("01 02"));
    EXPECT_EQ(rxIntCnt, 0u);
    sensorSends(hex("03 04"));
    EXPECT_EQ(rxIntCnt, 1u);
}

TEST_F(LinkPort, ByteStoredAt255MovesTheIndexToZero) {
    TestLink link;
    console();
    rxIdx = 250;
    expectedNumBytes = 6;
    debug3 = true;
    sensorSends(hex("A0 A1 A2 A3 A4 A5"));
    EXPECT_EQ(rxIdx, 0);
    EXPECT_EQ(rxBuf[255], 0xA5) << "newest byte at index - 1 = 255";
    EXPECT_EQ(rxBuf[250], 0xA0);
    EXPECT_EQ(console(), "\n** rxCB(): newBytes=6, index=0, pktByteCnt=0, curPktStartIdx=0\n");
}

TEST_F(LinkPort, TextModeAndDebug1KeepBytesFromTheFramer) {
    struct {
        bool ascii, dbg0, dbg1;
        const char *echo;
    } cases[] = {
        {true, false, false, ""},
        {true, true, false, "abcdefgh"},
        {false, false, true, ""},
        {false, true, true, "abcdefgh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("ascii ") + (c.ascii ? "1" : "0") + " debug0 " +
                     (c.dbg0 ? "1" : "0") + " debug1 " + (c.dbg1 ? "1" : "0"));
        TearDown();
        SetUp();
        TestLink link;
        console();
        link.init(false);
        firmwareSent();
        isAscii = c.ascii;
        debug0 = c.dbg0;
        debug1 = c.dbg1;
        debug3 = true; // would show any framer call
        Bytes ack = sensorPacket(0xDD, 1, {}); // an answer the framer would take
        sensorSends(hex("61 62 63 64 65 66 67 68"));
        EXPECT_EQ(console(), c.echo);
        EXPECT_EQ(lastNumBytesRxd, 0) << "cleared by every interrupt";
        EXPECT_EQ(memcmp(rxBuf, "abcdefgh", 8), 0);
        EXPECT_EQ(rxIdx, 8);
        EXPECT_EQ(lastCmdIdx, 0);
    }
}

TEST_F(LinkPort, Debug0LightsPin3ForEachReceiveInterrupt) {
    TestLink link;
    link.init(false);
    console();
    int rises = 0;
    bool high = false;
    hostChip().gpio(5).onPinChange([&](uint8_t changed, uint8_t levels, uint64_t) {
        if (changed & 0x08) {
            if (levels & 0x08) {
                rises++;
            }
            high = levels & 0x08;
        }
    });
    debug0 = true;
    sensorSends(hex("01 02 03 04 05 06"));
    EXPECT_EQ(rises, 3);
    EXPECT_EQ(rxIntCnt, 3u);
    EXPECT_FALSE(high) << "off again when the handler returns";
}

// ---- Framer ----

TEST_F(LinkFramer, BackToBackStreamPacketsAreFramedOneByOne) {
    const Bytes packets[] = {stream(1000), stream(2250), stream(3500)};
    sensorSends(concat({packets[0], packets[1], packets[2]}));
    EXPECT_EQ(newPktCnt, 3);
    EXPECT_EQ(curPktStartIdx, 96) << "on the next packet's first byte";
    EXPECT_EQ(pktBytes(32), hexText(packets[2]));
    // Nothing decoded them meanwhile: the later two are overruns.
    EXPECT_EQ(reported(), "msg overrun!!! to PKT_Id newPktCnt=1\n"
                         "msg overrun!!! to PKT_Id newPktCnt=2\n");
}

TEST_F(LinkFramer, EachStreamPacketArrivesInPktAndAsksForTheNextHeader) {
    for (uint32_t k = 0; k < 3; k++) {
        Bytes p = stream(1000 + 1250 * k);
        sensorSends(p);
        EXPECT_EQ(newPktCnt, 1);
        EXPECT_EQ(pktBytes(32), hexText(p));
        EXPECT_EQ(curPktStartIdx, (int)(32 * (k + 1)));
        EXPECT_EQ(expectedNumBytes, 8);
        ASSERT_TRUE(link->processPkt(pkt));
    }
    EXPECT_EQ(console(), "");
}

TEST_F(LinkFramer, IdValueInTheFirstSixHeaderBytesIsNotTakenForTheId) {
    const Bytes plainPacket = stream(0);
    const Bytes plain(plainPacket.begin() + 8, plainPacket.end());
    Bytes feChecksum(24, 0);
    feChecksum[23] = 0xFE; // the data sum to 0xFE
    struct {
        const char *what;
        uint32_t ts;
        const Bytes &data;
    } cases[] = {
        {"time stamp byte 0", 0xFE000001u, plain}, {"time stamp byte 1", 0x00FE0001u, plain},
        {"time stamp byte 2", 0x0000FE01u, plain}, {"time stamp byte 3", 0x000001FEu, plain},
        {"checksum", 0x00000001u, feChecksum},
        // One byte before the checksum lies the time stamp's low byte: when it is the stream
        // echo, a checksum taken for the ID would frame the packet one byte early.
        {"checksum after a time stamp ending in the stream echo", 0x123456FFu, feChecksum},
    };
    sensorSends(stream(5)); // so that no case packet starts at ring position 0
    link->processPkt(pkt);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes p = sensorPacket(0xFF, c.ts, c.data);
        int start = curPktStartIdx;
        sensorSends(p);
        ASSERT_EQ(newPktCnt, 1);
        EXPECT_EQ(pktBytes(32), hexText(p));
        EXPECT_EQ(curPktStartIdx, (start + 32) % 256);
        link->processPkt(pkt);
    }
    EXPECT_EQ(console(), "");
}

TEST_F(LinkFramer, AcknowledgementsAreConsumedWithoutAPacket) {
    // Pending after start-up: 0xDD (header options) and 0x55 (stream start), both without data.
    sensorSends(sensorPacket(0xDD, 7, {}));
    EXPECT_EQ(newPktCnt, 0);
    EXPECT_EQ(curPktStartIdx, 8);
    EXPECT_EQ(lastCmdIdx, 1);
    EXPECT_EQ(state, PKT_ID);
    Bytes p = stream(9);
    sensorSends(concat({sensorPacket(0x55, 8, {}), p}));
    EXPECT_EQ(lastCmdIdx, 2);
    EXPECT_EQ(newPktCnt, 1);
    EXPECT_EQ(pktBytes(32), hexText(p));
    EXPECT_EQ(console(), "");
}

TEST_F(LinkFramer, AnswerToAPendingRequestCarriesItsLength) {
    link->stopStream(false);
    link->requestTempF(false); // ring: DD, 55, 56, then 2C overwrites DD
    firmwareSent();
    lastCmdIdx = 1;            // DD answered already
    Bytes temp = sensorPacket(0x2C, 3, floats({72.5f}));
    sensorSends(concat({sensorPacket(0x55, 1, {}), sensorPacket(0x56, 2, {}), temp}));
    EXPECT_EQ(newPktCnt, 1);
    EXPECT_EQ(pktBytes(12), hexText(temp));
    EXPECT_EQ(lastCmdIdx, 1);
    EXPECT_EQ(console(), "");
}

TEST_F(LinkFramer, IdAsLastByteOfABatchAsksForOneByteAndKeepsItsExpectedLength) {
    Bytes p = stream(42);
    ringHolds(0, p);
    EXPECT_EQ(rxCB(rxBuf, 7, 7), 1);
    EXPECT_EQ(state, PKT_LEN);
    expectedStreamPktLen = 12; // a change now must not affect the packet already begun
    EXPECT_EQ(rxCB(rxBuf, 1, 8), 24);
    EXPECT_EQ(state, PKT_BODY);
    EXPECT_EQ(rxCB(rxBuf, 24, 32), 8);
    EXPECT_EQ(newPktCnt, 1);
    EXPECT_EQ(pktBytes(32), hexText(p));
    EXPECT_EQ(ePktCnt, 0);
}

TEST_F(LinkFramer, WrongLengthIsReportedWithADumpAndTheHuntGoesOn) {
    Bytes bad = sensorPacket(0xFF, 0x01020304u, Bytes(20, 0x11));
    Bytes good = stream(99);
    sensorSends(concat({bad, good}));
    EXPECT_EQ(ePktCnt, 1);
    EXPECT_EQ(newPktCnt, 1);
    EXPECT_EQ(pktBytes(32), hexText(good));
    EXPECT_EQ(hostChip().uart(1).overruns(), 0u) << "no pause in the interrupt: the FIFO kept up";
    EXPECT_EQ(reported(),
              "** Error - Invalid Length cur=20 vs 24  index=8\n"
              "Dump: wrapidx=7,  startIdx=0 pktByteCnt=8, cnt=0, lastTS=0  lstStrt=0\n"
              "[0]= 0x01   [1]= 0x02   [2]= 0x03   [3]= 0x04   [4]= 0xff   [5]= 0x54   [6]= 0xfe   "
              "[7]= 0x14   \n"
              "       [8]= 0x00   [9]= 0x00   [10]= 0x00   [11]= 0x00   \n")
        << "the dump shows the ring as it is when the length byte arrives";
}

TEST_F(LinkFramer, ReportsBeyondWhatTheRecordRingHoldsAreCountedAndTheRestPrintedInOrder) {
    Bytes line;
    for (int k = 0; k < 11; k++) {
        line = concat({line, sensorPacket(0xFF, 100 + k, Bytes(20, 0x11))});
    }
    sensorSends(line);
    EXPECT_EQ(ePktCnt, 11);
    std::string text = reported();
    EXPECT_EQ(lostLinkReportCnt, 3u);
    int shown = 0;
    for (size_t at = 0; (at = text.find("** Error - Invalid Length cur=20 vs 24", at)) != std::string::npos; at++) {
        shown++;
    }
    EXPECT_EQ(shown, 8) << text;
    EXPECT_NE(text.find("[3]= 0x6b"), std::string::npos) << "the eighth packet's dump (time stamp 107)";
    EXPECT_EQ(text.substr(text.size() - 44), "printLinkReports(): 3 receiver reports lost\n");
    EXPECT_EQ(UARTTxDroppedBytes(), 0u) << "no report text lost in the console ring";
    sensorSends(stream(1));
    EXPECT_EQ(reported(), "") << "the ring is free again and the loss printed once";
}

TEST_F(LinkFramer, LengthErrorDumpStaysInsideTheRing) {
    rxIdx = curPktStartIdx = 250;
    ringHolds(2, hex("5A 5A 5A 5A")); // what the ring held after the wrap before this packet
    Bytes bad = sensorPacket(0xFF, 0xA0A1A2A3u, Bytes(20, 0x22));
    sensorSends(bad);
    EXPECT_EQ(ePktCnt, 1);
    std::string text = reported();
    EXPECT_NE(text.find("startIdx=250"), std::string::npos) << text;
    EXPECT_NE(text.find("[5]= 0xa8   [6]= 0xfe   [7]= 0x14   \n       [8]= 0x5a   [9]= 0x5a   [10]= 0x5a   [11]= 0x5a   \n"), std::string::npos)
        << text;
}

TEST_F(LinkFramer, AnswerMatchingNoPendingCommandEmptiesTheRing) {
    struct {
        const char *what;
        uint8_t echo;
    } cases[] = {{"unknown code", 0x30}, {"pending, but not the oldest", 0x55}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(nextCmdIdx, 2);
        sensorSends(sensorPacket(c.echo, 1, floats({1.0f})));
        EXPECT_EQ(nextCmdIdx, 0);
        EXPECT_EQ(lastCmdIdx, 0);
        EXPECT_EQ(newPktCnt, 0);
        // The stream is framed as before.
        Bytes p = stream(2);
        sensorSends(p);
        EXPECT_EQ(newPktCnt, 1);
        EXPECT_EQ(pktBytes(32), hexText(p));
    }
}

TEST_F(LinkFramer, PacketAcrossTheRingWrapArrivesInOrder) {
    for (int start : {240, 250, 255}) {
        SCOPED_TRACE(start);
        TearDown();
        SetUp();
        rxIdx = curPktStartIdx = start;
        Bytes p = stream(0x0A0B0C0Du);
        sensorSends(p);
        EXPECT_EQ(newPktCnt, 1);
        EXPECT_EQ(pktBytes(32), hexText(p));
        EXPECT_EQ(curPktStartIdx, (start + 32) % 256);
    }
}

TEST_F(LinkFramer, PacketLongerThanThePacketBufferIsNeverCopied) {
    TearDown();
    LinkBoard::SetUp();
    link = new TestLink;
    link->init(false);
    for (int i = 0; i < 6; i++) {
        link->addStreamCmd(i, 0x00); // six quaternions: 96 data bytes, 104 with the header
    }
    link->startSteam(false);
    firmwareSent();
    console();
    memset(pkt, 0xAB, sizeof pkt);
    sensorSends(concat({sensorPacket(0xFF, 5, Bytes(96, 0)), sensorPacket(0xDD, 6, {})}));
    EXPECT_EQ(longPktCnt, 1);
    EXPECT_EQ(newPktCnt, 0);
    EXPECT_EQ(pkt[0], 0xAB);
    EXPECT_EQ(pkt[99], 0xAB);
    EXPECT_EQ(lastCmdIdx, 1) << "the hunt went on and took the acknowledgement";
    EXPECT_EQ(reported(), "** Error - Packet too long len=96 max=92  index=8\n");
}

// A byte lost from a packet costs that packet only: wherever the byte was, the intact packets
// after it are framed and decoded. A lost data byte makes the framer take the next packet's
// first byte as the last data byte; the failed sum lets the hunt accept that packet's ID byte
// one byte nearer than usual. A failed sum without a lost byte (a flipped bit) changes nothing
// for the next packet, even when its checksum byte looks like an ID byte. (When the lost byte
// equals the next packet's first, the sum still matches and that next packet is lost too: the
// time stamps here start with 0x01, a byte the data do not hold.)
TEST_F(LinkFramer, AByteLostFromAPacketCostsThatPacketOnly) {
    Bytes feChecksum(24, 0);
    feChecksum[23] = 0xFE; // the data sum to 0xFE
    for (int lost = -1; lost < 32; lost++) {
        SCOPED_TRACE(lost < 0 ? "a flipped data bit, next checksum 0xFE" : "lost byte " + std::to_string(lost));
        TearDown();
        SetUp();
        const uint32_t t0 = 0x01000000u;
        sensorSends(stream(t0));
        ASSERT_TRUE(link->processPkt(pkt));
        Bytes damaged = stream(t0 + 1250);
        Bytes next = stream(t0 + 2500);
        if (lost < 0) {
            damaged[20] ^= 0x10;
            next = sensorPacket(0xFF, t0 + 2500, feChecksum);
        } else {
            damaged.erase(damaged.begin() + lost);
        }
        std::vector<uint32_t> decoded;
        for (const Bytes &b : {damaged, next, stream(t0 + 3750)}) {
            sensorSends(b);
            // After an odd count the last byte waits below the FIFO level for the receive
            // time-out (32 bit times): the main loop decodes each packet before the next comes.
            hostAdvanceSeconds(4 * byteTime());
            // The damaged packet completes with the next one's first byte, so both can
            // complete within one step here: the buffer then holds the later, decoded twice.
            while (newPktCnt > 0) {
                if (link->processPkt(pkt) && (decoded.empty() || decoded.back() != lastTS)) {
                    decoded.push_back(lastTS);
                }
            }
        }
        EXPECT_EQ(decoded, (std::vector<uint32_t>{t0 + 2500, t0 + 3750}));
        EXPECT_EQ(nextCmdIdx, 2) << "no stray header emptied the pending-command ring";
    }
}

// Without debug3 the framer passes over bytes that cannot be an ID byte without looking at each
// (the first five after an expected start not at all); with debug3 it traces, and so looks at,
// every byte. Both must decide alike on any stream: lost and corrupted bytes, the ID value in
// every header field, packets straddling the ring's end, calls split anywhere.
namespace {
struct FramerStep {
    int expect, state, byteCnt, start, lastStart, len, expLen, pkts, lenErrors, cmdIdx;
    uint32_t framed;
    std::string packet;
    auto key() const {
        return std::tie(expect, state, byteCnt, start, lastStart, len, expLen, pkts, lenErrors, cmdIdx, framed,
                        packet);
    }
};

// The handler's part by hand: `line` stored into the ring from `origin` on in pieces of the sizes
// in `chunks` (cycled), the framer called once the bytes it asked for have come; the framer's
// state after each call.
std::vector<FramerStep> frameLine(const Bytes &line, int origin, const std::vector<int> &chunks, bool trace) {
    linkResetForTest();
    TestLink link;
    startRawStream(link);
    curPktStartIdx = origin;
    debug3 = trace;
    std::vector<FramerStep> steps;
    int at = origin, received = 0, expected = 0;
    for (size_t n = 0, k = 0; n < line.size(); k++) {
        for (int i = 0; i < chunks[k % chunks.size()] && n < line.size(); i++, n++) {
            rxBuf[at] = line[n];
            at = (at + 1) % 256;
            received++;
            expected--;
        }
        if (expected > 0) {
            continue;
        }
        const uint32_t framedBefore = framedPktCnt;
        expected = rxCB(rxBuf, received, at);
        received = 0;
        steps.push_back({expected, state, pktByteCnt, curPktStartIdx, lastPktStartIdx, curLen, expLen, newPktCnt,
                         ePktCnt, lastCmdIdx, framedPktCnt,
                         framedPktCnt != framedBefore ? pktBytes(32) : std::string()});
    }
    debug3 = false;
    return steps;
}

void expectFramedAlike(const Bytes &line, int origin, const std::vector<int> &chunks) {
    const std::vector<FramerStep> quiet = frameLine(line, origin, chunks, false);
    const std::vector<FramerStep> traced = frameLine(line, origin, chunks, true);
    ASSERT_EQ(quiet.size(), traced.size());
    for (size_t i = 0; i < quiet.size(); i++) {
        ASSERT_TRUE(quiet[i].key() == traced[i].key()) << "call " << i;
    }
}
} // namespace

TEST_F(LinkPort, FramerDecidesAsItsByteByByteTraceDoes) {
    for (uint32_t seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return (int)(rng() % (uint32_t)n); };
        Bytes line;
        for (int k = 0; k < 60; k++) {
            Bytes data(24);
            for (uint8_t &b : data) {
                b = pick(4) == 0 ? 0xFE : (uint8_t)rng();
            }
            Bytes p = sensorPacket(0xFF, (uint32_t)rng(), data);
            for (int f = 0; f < 5; f++) { // time stamp and checksum bytes: the ID value often
                if (f != 4 && pick(3) == 0) {
                    p[f] = 0xFE;
                }
            }
            if (pick(6) == 0) {
                p.erase(p.begin() + pick((int)p.size()));
            }
            if (pick(8) == 0) {
                p[pick((int)p.size())] ^= (uint8_t)(1u << pick(8));
            }
            if (pick(4) == 0) { // noise of the ID and stream-echo values
                Bytes noise(1 + pick(8));
                for (uint8_t &b : noise) {
                    b = pick(3) == 0 ? (uint8_t)rng() : (uint8_t)(0xFE + pick(2));
                }
                p = concat({noise, p});
            }
            line = concat({line, p});
        }
        std::vector<int> chunks(40);
        for (int &c : chunks) {
            c = 1 + pick(16);
        }
        expectFramedAlike(line, 180 + pick(70), chunks); // the ring's end within the first packets
        EXPECT_GT(framedPktCnt, 30u) << "the line is mostly packets";
    }
    // Two bytes lost from a packet that ends where the next is expected at 253: that next packet
    // starts two bytes earlier and straddles the ring's end, so its ID byte lies at distance 5
    // (across the end the distance counts one more) and is accepted as the nearer ID byte after
    // the failed sum.
    const float gyro[3] = {1.0f, 2.0f, 3.0f};
    Bytes damaged = streamPacket(0x01000000u, gyro, gyro);
    damaged.erase(damaged.begin() + 20, damaged.begin() + 22);
    const Bytes line = concat({damaged, streamPacket(0x01000001u, gyro, gyro), streamPacket(0x01000002u, gyro, gyro)});
    for (const std::vector<int> &chunks : {std::vector<int>{1}, std::vector<int>{2}, std::vector<int>{16}}) {
        SCOPED_TRACE("pieces of " + std::to_string(chunks[0]));
        expectFramedAlike(line, 221, chunks);
        EXPECT_EQ(framedPktCnt, 3u) << "the packet after the damaged one is framed too";
    }
}

TEST_F(LinkFramer, FramerStatesAreTracedWithDebug6) {
    debug6 = true;
    sensorSends(stream(1));
    EXPECT_EQ(console(), "PKT_ID:\nPKT_LEN:\nPKT_BODY:\nComplete!  to PKT_Id\n");
}

// After any burst of line noise, every stream packet that follows the first one framed is framed
// and decoded with its own values.
TEST_F(LinkFramer, EveryPacketAfterTheFirstFramedOneSurvivesAGarbageBurst) {
    for (unsigned seed = 1; seed <= 24; seed++) {
        SCOPED_TRACE(seed);
        TearDown();
        SetUp();
        std::mt19937 rng(seed);
        Bytes garbage(rng() % 300);
        for (uint8_t &b : garbage) {
            // Plenty of ID bytes, stream echoes and plausible lengths among the noise.
            uint32_t r = rng() % 8;
            b = r == 0 ? 0xFE : r == 1 ? 0xFF : r == 2 ? 24 : (uint8_t)rng();
        }
        sensorSends(garbage);
        while (newPktCnt > 0) {
            link->processPkt(pkt);
        }

        const int n = 12;
        std::vector<float> sent;
        std::vector<float> decoded;
        std::vector<uint32_t> decodedTs;
        for (int k = 0; k < n; k++) {
            float gyro[3] = {(float)(10 * k + 1), -3.0f, (float)k};
            float accel[3] = {1716.004f * (float)k, 0.5f, 2.0f};
            uint32_t ts = 0x1000u + 0x20u * (uint32_t)k;
            Bytes p = streamPacket(ts, gyro, accel);
            for (size_t i = 0; i < p.size(); i++) {
                ASSERT_TRUE(p[i] != 0xFE || i == 6) << "only the ID byte looks like one";
            }
            sent.push_back((float)(10 * k + 1));
            sensorSends(p);
            while (newPktCnt > 0) {
                if (link->processPkt(pkt) && pkt[4] == 0xFF &&
                    (decodedTs.empty() || decodedTs.back() != lastTS)) {
                    decodedTs.push_back(lastTS);
                    decoded.push_back(angular_rates_in[0] / (RADPERDEG * 0.07f));
                }
            }
        }
        sensorSends(hex("00")); // pushes a last byte left alone in the FIFO
        while (newPktCnt > 0) {
            if (link->processPkt(pkt) && (decodedTs.empty() || decodedTs.back() != lastTS)) {
                decodedTs.push_back(lastTS);
                decoded.push_back(angular_rates_in[0] / (RADPERDEG * 0.07f));
            }
        }
        // Find the first valid packet decoded; from there on every one, in order, to the last.
        size_t j = 0;
        while (j < decodedTs.size() && (decodedTs[j] < 0x1000u || (decodedTs[j] - 0x1000u) % 0x20u))
            j++;
        ASSERT_LT(j, decodedTs.size());
        int first = (int)((decodedTs[j] - 0x1000u) / 0x20u);
        EXPECT_LE(first, 1) << "at most the packet overlapping the noise is lost";
        ASSERT_EQ(decodedTs.size() - j, (size_t)(n - first));
        for (int k = first; k < n; k++) {
            EXPECT_EQ(decodedTs[j + k - first], 0x1000u + 0x20u * (uint32_t)k);
            EXPECT_NEAR(decoded[j + k - first], sent[k], 1e-3);
            (void)0;
        }
        EXPECT_EQ(hostChip().uart(1).overruns(), 0u);
    }
}

// The receive time-out delivers what stays below the FIFO level: after a dropped byte each
// packet's last byte is alone in the FIFO, and without the time-out it would wait there for the
// next packet's first byte (every packet framed one packet late, the stream's last one never).
TEST_F(LinkFramer, AfterADroppedByteEveryPacketIsFramedOnTimeAndTheLastOneToo) {
    Bytes first = stream(1000);
    first.erase(first.begin() + 20); // a byte lost on the line
    sensorSends(first);
    // The damaged packet takes the next one's first byte; the framer hunts on from there.
    sensorSends(stream(2250));
    hostAdvanceSeconds(4 * byteTime());
    while (newPktCnt > 0) {
        link->processPkt(pkt);
    }
    const Bytes packets[] = {stream(3500), stream(4750)};
    for (const Bytes &p : packets) {
        sensorSends(p);
        hostAdvanceSeconds(4 * byteTime()); // the line idle for 32 bit periods and more
        ASSERT_EQ(newPktCnt, 1) << "framed before anything more arrives";
        EXPECT_EQ(pktBytes(32), hexText(p));
        ASSERT_TRUE(link->processPkt(pkt));
    }
    EXPECT_EQ(lastTS, 4750u);
}

TEST_F(LinkPort, LoneByteIsDeliveredByTheReceiveTimeOut) {
    TestLink link;
    sensorSends(hex("5A"));
    const int before = rxIdx;
    hostAdvanceSeconds(4 * byteTime());
    EXPECT_EQ(rxIdx, before + 1);
    EXPECT_EQ(rxBuf[before], 0x5A);
    EXPECT_EQ(hostChip().uart(1).rxCount(), 0) << "the FIFO is empty";
}

// ---- Port: module helpers ----

TEST_F(LinkPort, CriticalSectionRestoresOnlyWhatItFound) {
    for (bool maskedBefore : {false, true}) {
        SCOPED_TRACE(maskedBefore);
        if (maskedBefore) {
            IntMasterDisable();
        } else {
            IntMasterEnable();
        }
        enterCriticalSection();
        EXPECT_EQ(cpuPrimask(), 1u);
        exitCriticalSection();
        EXPECT_EQ(cpuPrimask(), maskedBefore ? 1u : 0u);
    }
    IntMasterEnable();
}

TEST_F(LinkPort, DefaultCallbackRecordsAWarningAndStubSaysSo) {
    EXPECT_EQ(defaultRxCallback(rxBuf, 3, 3), 0);
    EXPECT_EQ(defaultRxCallback(rxBuf, 1, 4), 0);
    EXPECT_STREQ((const char *)lastError, "Warning - Default UART Rx Callback called");
    EXPECT_EQ(ErrorCnt, 2);
    uartIntHandler();
    EXPECT_EQ(console(), "CUART::uartIntHandler(): called but not implemented!!\n");
}

TEST_F(LinkPort, SendOfNothingSendsNothing) {
    TestLink link;
    CUART port;
    uint8_t b[2] = {1, 2};
    EXPECT_TRUE(port.send(b, 0));
    EXPECT_TRUE(port.send(b, -5));
    EXPECT_EQ(firmwareSent(), "");
    EXPECT_TRUE(port.send(b, 2));
    EXPECT_EQ(hexText(firmwareSent()), "01 02") << "on the port the link opened";
}
