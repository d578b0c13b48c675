// Every command the firmware sends, in both forms, answered as the firmware's receiver frames it;
// the effect of each set-up command; bad commands counted and left unanswered.
#include <cstdio>
#include <cstdlib>

#include "motion/geometry.h"
#include "sensor_test_support.h"

using namespace sensortest;

namespace {

// The shape of the reply, which follows from the first byte of the command: 0xF9 gets a packet
// with a header and 0xF7 only the reading's bytes, while ';' gets a text line and ':' only the
// text of a reading. Set-up commands sent with 0xF7 or ':' are therefore not acknowledged.
enum Answer {
    kAckPacket,      // header (options 0x5E) with length 0
    kAckLine,        // "\r\n"
    kNothing,
    kReadingPacket,  // header + reading
    kReadingPlain,   // the reading's bytes alone
    kReadingText,    // "v,v,v\r\n"
    kAckThenStream,  // start: acknowledgement, then the first (empty) stream packet
    kLineThenStream,
};

// One command as sent and the reply it must get. The code is the command's number whichever form
// is used; it is the echo expected in the header and selects the expected reading.
struct Row {
    const char *what;
    Bytes command;
    Answer answer;
    uint8_t code;
};

// Works out from FixedSource what each request must return, independently of the module model. The
// components differ from each other in nearly every reading, so swapped axes or a lost sign show
// up.
std::vector<float> expectedReading(uint8_t code) {
    FixedSource s;
    // From rad/s to raw counts of 0.07 degrees per second, the inverse of firmwareRate: 0.125
    // rad/s is 7.162 deg/s, or about 102.3 counts.
    const double toCounts = (180.0 / motion::kPi) / 0.07;
    // The reference is a unit vector raised 20 degrees from x towards z; the inverse of the
    // attitude turns it into the sensor's own axes.
    motion::Vec3 m = motion::rotateInverse(
        s.q, motion::Vec3{std::cos(20 * motion::kDegToRad), 0.0, std::sin(20 * motion::kDegToRad)});
    switch (code) {
    // The scalar part goes last on the wire.
    case 0x00: return {float(s.q.x), float(s.q.y), float(s.q.z), float(s.q.w)};
    case 0x01: return {-0.2f, 0.3f, 0.1f}; // pitch, yaw, roll
    case 0x26: return {0.125f, -0.25f, 0.5f};
    case 0x27: return {1.5f, -2.25f, -9.5f};
    case 0x28: return {float(m.x), float(m.y), float(m.z)};
    case 0x2C: return {77.0f}; // just switched on
    case 0x41: return {float(0.125 * toCounts), float(-0.25 * toCounts), float(0.5 * toCounts)};
    // Raw counts, which firmwareAccel divides by the same 1716.004: 1.5 becomes 2574.006.
    case 0x42: return {float(1.5 * 1716.004), float(-2.25 * 1716.004), float(-9.5 * 1716.004)};
    }
    // An unlisted code expects no values, so any value received for it fails the size check in
    // expectValues.
    return {};
}

void expectValues(const std::vector<float> &got, uint8_t code, const char *what) {
    std::vector<float> want = expectedReading(code);
    // Has to stop here on a mismatch, since the loop indexes both vectors by the expected length.
    ASSERT_EQ(got.size(), want.size()) << what;
    // The tolerance is relative but never taken on less than 1: a raw value of 2574 may be off by
    // 0.0026 and -0.2 by 1e-6. Reading 0x2C gets 1 %, or 0.77 on 77.
    double tol = code == 0x2C ? 0.01 : 1e-6;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol * std::max(1.0f, std::fabs(want[i]))) << what << " value " << i;
}

// Splits a line such as "1.5,-2.25,-9.5\r\n" into its numbers. It uses EXPECT throughout because
// googletest's ASSERT macros cannot be used in a function that returns a value.
std::vector<float> parseTextLine(const Bytes &b, const char *what) {
    std::string s(b.begin(), b.end());
    EXPECT_GE(s.size(), 2u) << what;
    EXPECT_EQ(s.substr(s.size() - 2), "\r\n") << what;
    std::vector<float> v;
    const char *p = s.c_str();
    while (*p && *p != '\r') {
        char *end = nullptr;
        v.push_back(std::strtof(p, &end));
        EXPECT_NE(end, p) << what;
        // After a number the pointer stands on a comma, which is skipped, or on the carriage
        // return, which ends the loop.
        p = *end == ',' ? end + 1 : end;
    }
    return v;
}

// The table is built on the first call and then shared. The binary checksum is the low byte of the
// sum of code and data: 0xDD + 0x5E = 0x13B, hence 0x3B. ASCII commands have no checksum and write
// the code in decimal, so 221 is 0xDD and 86 is 0x56.
const std::vector<Row> &rows() {
    static const std::vector<Row> r = {
        // init(true / false): header options 0x5E
        {";221,94", text(";221,94\n"), kAckLine, 0xDD},
        {"F9 DD 5E", {0xF9, 0xDD, 0x00, 0x00, 0x00, 0x5E, 0x3B}, kAckPacket, 0xDD},
        {":221,94", text(":221,94\n"), kNothing, 0xDD},
        {"F7 DD 5E", binary(0xF7, 0xDD, {0, 0, 0, 0x5E}), kNothing, 0xDD},
        // stopStream
        {";86", text(";86\n"), kAckLine, 0x56},
        {"F9 56", {0xF9, 0x56, 0x56}, kAckPacket, 0x56},
        // sendStreamConfig
        {";82,1250,400000000,0", text(";82,1250,400000000,0\n"), kAckLine, 0x52},
        {"F9 52", binary(0xF9, 0x52, {0, 0, 0x04, 0xE2, 0x17, 0xD7, 0x84, 0x00, 0, 0, 0, 0}),
         kAckPacket, 0x52},
        {";80,65,66,255,...", text(";80,65,66,255,255,255,255,255,255\n"), kAckLine, 0x50},
        {"F9 50", binary(0xF9, 0x50, {0x41, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), kAckPacket,
         0x50},
        // startSteam
        {"F9 55 55", {0xF9, 0x55, 0x55}, kAckThenStream, 0x55},
        {";85", text(";85\n"), kLineThenStream, 0x55},
        // requests, binary with header
        {"F9 00 00", {0xF9, 0x00, 0x00}, kReadingPacket, 0x00},
        {"F9 01 01", {0xF9, 0x01, 0x01}, kReadingPacket, 0x01},
        {"F9 26 26", {0xF9, 0x26, 0x26}, kReadingPacket, 0x26},
        {"F9 27 27", {0xF9, 0x27, 0x27}, kReadingPacket, 0x27},
        {"F9 28 28", {0xF9, 0x28, 0x28}, kReadingPacket, 0x28},
        {"F9 2C 2C", {0xF9, 0x2C, 0x2C}, kReadingPacket, 0x2C},
        {"F9 41 41", {0xF9, 0x41, 0x41}, kReadingPacket, 0x41},
        {"F9 42 42", {0xF9, 0x42, 0x42}, kReadingPacket, 0x42},
        // requests, ASCII
        {";0", text(";0\n"), kReadingText, 0x00},
        {";1", text(";1\n"), kReadingText, 0x01},
        {";38", text(";38\n"), kReadingText, 0x26},
        {";39", text(";39\n"), kReadingText, 0x27},
        {";40", text(";40\n"), kReadingText, 0x28},
        {";44", text(";44\n"), kReadingText, 0x2C},
        {";65", text(";65\n"), kReadingText, 0x41},
        {";66\\r\\n", text(";66\r\n"), kReadingText, 0x42},
        // requests without header
        {"F7 41 41", {0xF7, 0x41, 0x41}, kReadingPlain, 0x41},
        {"F7 00 00", {0xF7, 0x00, 0x00}, kReadingPlain, 0x00},
        {":66", text(":66\n"), kReadingText, 0x42},
        // setTimeStamp(binary: F7; ASCII: ';')
        {"F7 5F", binary(0xF7, 0x5F, {0, 0, 0x13, 0x88}), kNothing, 0x5F},
        {";95,5000", text(";95,5000\n"), kAckLine, 0x5F},
        // setBaud
        {"F9 E7 921600", {0xF9, 0xE7, 0x00, 0x0E, 0x10, 0x00, 0x05}, kAckPacket, 0xE7},
        {";231,921600", text(";231,921600\n"), kAckLine, 0xE7},
        // reset
        {"F9 E2 E2", {0xF9, 0xE2, 0xE2}, kAckPacket, 0xE2},
        {";226", text(";226\n"), kAckLine, 0xE2},
        // configInterrupt(1, 2)
        {"F7 1D 01 02", {0xF7, 0x1D, 0x01, 0x02, 0x20}, kNothing, 0x1D},
    };
    return r;
}

TEST(SensorCommands, EveryFirmwareCommandInBothFormsIsAnsweredAsTheReceiverFramesIt) {
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.what);
        // A fresh module for each row, so that a reset, a running stream or a changed setting
        // cannot reach the next one.
        Bench bench;
        bench.firmwareSends(";221,94\n"); // the firmware's header options
        bench.runFor(kMs);
        bench.sensorSent();
        // The set-up command above has already been counted, so the row is checked by the
        // difference.
        uint64_t parsedBefore = bench.model.stats().commandsParsed;

        bench.firmwareSends(row.command);
        // The header carries the time at which the command's last byte arrived, which is where
        // firmwareSends leaves the bench; it must be taken before time moves on.
        uint32_t ts = uint32_t(bench.now / kUs);
        // Long enough for the longest binary answer, 24 bytes or about 260 µs, yet well short of
        // the default 10 ms stream interval, so a started stream sends only its first packet.
        bench.runFor(kMs);
        Bytes got = bench.sensorSent();
        EXPECT_EQ(bench.model.stats().commandsParsed, parsedBefore + 1);
        EXPECT_EQ(bench.model.stats().badCommands(), 0u);

        switch (row.answer) {
        case kAckPacket: EXPECT_EQ(got, header5E(ts, row.code, {})); break;
        case kAckLine: EXPECT_EQ(got, text("\r\n")); break;
        case kNothing: EXPECT_EQ(got, Bytes{}); break;
        case kAckThenStream: {
            // The acknowledgement and the first stream packet carry the same time stamp; the echo
            // byte tells them apart, 0x55 for the command and 0xFF for the stream.
            Bytes want = header5E(ts, 0x55, {});
            Bytes stream = header5E(ts, 0xFF, {}); // no slots yet: an empty stream packet
            want.insert(want.end(), stream.begin(), stream.end());
            EXPECT_EQ(got, want);
            break;
        }
        case kLineThenStream: {
            Bytes want = text("\r\n");
            Bytes stream = header5E(ts, 0xFF, {});
            want.insert(want.end(), stream.begin(), stream.end());
            EXPECT_EQ(got, want);
            break;
        }
        case kReadingPacket: {
            ASSERT_GE(got.size(), 8u);
            // The header is rebuilt from the received data, which checks its checksum and length
            // against the bytes that came; the values themselves are checked afterwards.
            Bytes data(got.begin() + 8, got.end());
            EXPECT_EQ(got, header5E(ts, row.code, data));
            EXPECT_EQ(int(data.size()), readingSize(row.code));
            std::vector<float> v;
            for (size_t i = 0; i + 4 <= data.size(); i += 4) v.push_back(floatAt(data, i));
            expectValues(v, row.code, row.what);
            break;
        }
        case kReadingPlain: {
            EXPECT_EQ(int(got.size()), readingSize(row.code));
            std::vector<float> v;
            // Without a header the first float starts at offset 0.
            for (size_t i = 0; i + 4 <= got.size(); i += 4) v.push_back(floatAt(got, i));
            expectValues(v, row.code, row.what);
            break;
        }
        case kReadingText: expectValues(parseTextLine(got, row.what), row.code, row.what); break;
        }
    }
}

TEST(SensorCommands, AnswerBytesGoOutBackToBackAtTheModulesRate) {
    Bench bench;
    bench.firmwareSends(";221,94\n");
    bench.runFor(kMs);
    bench.sensorSent();
    bench.firmwareSends(Bytes{0xF9, 0x00, 0x00});
    uint64_t cmdEnd = bench.now;
    bench.runFor(kMs);
    // Eight header bytes and four floats of four bytes each.
    ASSERT_EQ(bench.rx.size(), 24u);
    for (size_t i = 0; i < bench.rx.size(); ++i) {
        EXPECT_EQ(bench.rx[i].baud, kBaud);
        // Byte i is recorded when its stop bit ends, i + 1 byte times after the command. The 1 ps
        // tolerance leaves no room for a gap before the first byte or for rounding that adds up
        // over the 24 bytes.
        EXPECT_NEAR(double(bench.rx[i].ps - cmdEnd), (i + 1) * kBytePs, 1.0) << "byte " << i;
    }
}

TEST(SensorCommands, SetUpCommandsChangeTheModulesSettings) {
    Bench b;
    b.firmwareSends(";221,94\n");
    // A setting applies as soon as the command's last byte is in, so the checks here need no time
    // to pass after the send.
    EXPECT_EQ(b.model.settings().headerOptions, 0x5Eu);
    b.firmwareSends(binary(0xF9, 0xDD, {0, 0, 0, 0x7F}));
    EXPECT_EQ(b.model.settings().headerOptions, 0x7Fu);

    b.firmwareSends(";82,1250,400000000,0\n");
    EXPECT_EQ(b.model.settings().intervalUs, 1250u);
    EXPECT_EQ(b.model.settings().durationUs, 400000000u);
    EXPECT_EQ(b.model.settings().delayUs, 0u);
    // "%i" prints 3000000000 as a negative number; the module reads it back as unsigned.
    b.firmwareSends(";82,2500,-1294967296,7\n");
    EXPECT_EQ(b.model.settings().intervalUs, 2500u);
    // The negative number is taken modulo 2^32: -1294967296 + 4294967296 = 3000000000.
    EXPECT_EQ(b.model.settings().durationUs, 3000000000u);
    EXPECT_EQ(b.model.settings().delayUs, 7u);
    // The binary form holds three big-endian 32-bit numbers: 0x000004E2 = 1250, 0x17D78400 =
    // 400000000, and 9.
    b.firmwareSends(binary(0xF9, 0x52, {0, 0, 0x04, 0xE2, 0x17, 0xD7, 0x84, 0x00, 0, 0, 0, 9}));
    EXPECT_EQ(b.model.settings().durationUs, 400000000u);
    EXPECT_EQ(b.model.settings().delayUs, 9u);

    b.firmwareSends(";80,65,66,255,255,255,255,255,255\n");
    const uint8_t want[8] = {0x41, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(b.model.settings().slots, want, 8));
    // The 0xFF in the second place must stay there: empty slots are kept in position, not closed
    // up.
    b.firmwareSends(binary(0xF9, 0x50, {0x00, 0xFF, 0x2C, 0x41, 0x42, 0x26, 0x27, 0x28}));
    const uint8_t want2[8] = {0x00, 0xFF, 0x2C, 0x41, 0x42, 0x26, 0x27, 0x28};
    EXPECT_EQ(0, std::memcmp(b.model.settings().slots, want2, 8));

    b.firmwareSends(Bytes{0xF9, 0xE7, 0x00, 0x01, 0xC2, 0x00, 0xAA}); // 115200
    // The rate is only recorded: 0x0001C200 is 115200, yet the next command, still sent at 921600,
    // is understood.
    EXPECT_EQ(b.model.requestedBaud(), 115200u);
    EXPECT_EQ(b.model.params().baud, kBaud); // the line keeps its rate
    b.firmwareSends(Bytes{0xF7, 0x1D, 0x01, 0x02, 0x20});
    EXPECT_EQ(b.model.interruptMode(), 1);
    EXPECT_EQ(b.model.interruptPin(), 2);
    EXPECT_EQ(b.model.stats().badCommands(), 0u);
}

TEST(SensorCommands, TimeStampCountsMicrosecondsFromTheValueSet) {
    Bench b;
    b.firmwareSends(";221,94\n");
    b.runTo(10 * kMs);
    b.firmwareSends(binary(0xF7, 0x5F, {0x00, 0x01, 0xE2, 0x40})); // 123456 µs
    // Counting starts when the last byte of the set command arrives, not when its first byte was
    // sent.
    uint64_t setAt = b.now;
    b.runTo(setAt + 2500 * kUs);
    b.sensorSent();
    b.firmwareSends(Bytes{0xF9, 0x56, 0x56});
    // The stop command adds three byte times, 32.55 µs, to the 2500 µs, so 2532 whole microseconds
    // have passed and the stamp is 123456 + 2532 = 125988.
    uint32_t ts = 123456u + uint32_t((b.now - setAt) / kUs);
    b.runFor(kMs);
    EXPECT_EQ(b.sensorSent(), header5E(ts, 0x56, {}));
    EXPECT_GE(ts, 123456u + 2500u);
}

TEST(SensorCommands, HeaderFieldsFollowTheOptionBitsInOrder) {
    // The fields appear from the lowest option bit to the highest: 0x01 a 0x00 byte, 0x02 the time
    // stamp, 0x04 the echo, 0x08 the checksum, 0x10 the 0xFE, 0x20 the 0x2A and 0x40 the length.
    // So 0x11 gives 00 FE. With no bit set, a command that returns no data gets no bytes at all.
    struct Case {
        uint32_t options;
        Bytes header; // for the stop command at time stamp 0x01020304 (ts field when on)
    } cases[] = {
        {0x00, {}},
        {0x7F, {0x00, 0x01, 0x02, 0x03, 0x04, 0x56, 0x00, 0xFE, 0x2A, 0x00}},
        {0x5E, {0x01, 0x02, 0x03, 0x04, 0x56, 0x00, 0xFE, 0x00}},
        {0x11, {0x00, 0xFE}},
        {0x60, {0x2A, 0x00}},
        {0x0C, {0x56, 0x00}},
    };
    for (const Case &c : cases) {
        Bench b;
        // Both set-up commands use the 0xF7 form, which is not acknowledged, so the only bytes
        // received are the answer to the stop command.
        b.firmwareSends(binary(0xF7, 0xDD, {0, 0, 0, uint8_t(c.options)}));
        b.firmwareSends(binary(0xF7, 0x5F, {0x01, 0x02, 0x03, 0x04}));
        b.firmwareSends(Bytes{0xF9, 0x56, 0x56}); // within the same microsecond range
        b.runFor(kMs);
        Bytes got = b.sensorSent();
        // The time stamp moved on by the stop command's 3 byte times (32 µs).
        Bytes want = c.header;
        // Adjusts the lowest byte of the big-endian stamp, at index 3, or 4 when the 0x01 field
        // comes first. 0x04 + 32 = 0x24, so nothing carries into the next byte.
        if (c.options & 0x02) want[(c.options & 0x01) ? 4 : 3] += 32;
        EXPECT_EQ(got, want) << "options 0x" << std::hex << c.options;
    }
}

TEST(SensorCommands, BadCommandsAreCountedAndNotAnswered) {
    // The counter is a pointer to member, naming which statistic the command must raise:
    // badChecksums for a wrong sum, malformed for what cannot be parsed, refused for a well-formed
    // command with an unacceptable value.
    struct Case {
        const char *what;
        Bytes bytes;
        uint64_t SensorStats::*counter;
    } cases[] = {
        {"checksum", {0xF9, 0x55, 0x54}, &SensorStats::badChecksums},
        {"checksum with data", {0xF9, 0xDD, 0x00, 0x00, 0x00, 0x5E, 0x3C}, &SensorStats::badChecksums},
        {"unknown code", {0xF9, 0x33, 0x33}, &SensorStats::malformed},
        {"ASCII unknown code", text(";51\n"), &SensorStats::malformed},
        {"ASCII code above 255", text(";999\n"), &SensorStats::malformed},
        {"ASCII too few numbers", text(";82,1250,400\n"), &SensorStats::malformed},
        {"ASCII data on a request", text(";65,1\n"), &SensorStats::malformed},
        {"ASCII not a number", text(";82,12x0,400,0\n"), &SensorStats::malformed},
        {"ASCII empty number", text(";221,\n"), &SensorStats::malformed},
        {"slot that is no reading", text(";80,65,80,255,255,255,255,255,255\n"), &SensorStats::refused},
        {"slot above 255", text(";80,65,300,255,255,255,255,255,255\n"), &SensorStats::refused},
        {"interval 0", binary(0xF9, 0x52, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}), &SensorStats::refused},
        {"unknown option bit", binary(0xF9, 0xDD, {0, 0, 0, 0x80}), &SensorStats::refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        b.firmwareSends(";221,94\n");
        b.runFor(kMs);
        b.sensorSent();
        // A copy, so that it still holds the old values after the bad command.
        SensorSettings before = b.model.settings();
        b.firmwareSends(c.bytes);
        b.runFor(kMs);
        EXPECT_EQ(b.sensorSent(), Bytes{});
        EXPECT_EQ(b.model.stats().*c.counter, 1u);
        // The total must also be 1, whichever of the three counters took the command.
        EXPECT_EQ(b.model.stats().badCommands(), 1u);
        EXPECT_EQ(b.model.settings().headerOptions, before.headerOptions);
        // A refused command must change nothing, not even in part: ";80,65,80,..." has a valid
        // first slot, so storing slots while still checking them would leave 0x41 behind.
        EXPECT_EQ(0, std::memcmp(b.model.settings().slots, before.slots, 8));
        EXPECT_EQ(b.model.settings().intervalUs, before.intervalUs);
        // The next good command is understood.
        b.firmwareSends(Bytes{0xF9, 0x56, 0x56});
        b.runFor(kMs);
        // The eight bytes are a bare 0x5E header, showing that the parser was ready for a new
        // command.
        EXPECT_EQ(b.sensorSent().size(), 8u);
    }
}

TEST(SensorCommands, ACommandStartingInsideAnUnfinishedLineIsStillUnderstood) {
    struct Case {
        const char *what;
        Bytes bytes;
        Bytes answer;
    } cases[] = {
        {"ASCII after ASCII", text(";82,1250;86\n"), text("\r\n")},
        {"binary after ASCII", Bytes{';', '8', '2', 0xF9, 0x56, 0x56}, header5E(0, 0x56, {})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        b.firmwareSends(";221,94\n");
        b.runFor(kMs);
        b.sensorSent();
        b.firmwareSends(c.bytes);
        Bytes want = c.answer;
        // The time stamp is not known when the table is built, so its header is only a
        // placeholder. An expected answer of 8 bytes marks the binary case and is rebuilt with the
        // arrival time; the ASCII answer is 2 bytes and stays.
        if (want.size() == 8) want = header5E(uint32_t(b.now / kUs), 0x56, {});
        b.runFor(kMs);
        EXPECT_EQ(b.sensorSent(), want);
        EXPECT_EQ(b.model.stats().malformed, 1u);
        // The opening header command and the one that interrupted the line; the abandoned start
        // counts only as malformed.
        EXPECT_EQ(b.model.stats().commandsParsed, 2u);
    }
}

TEST(SensorCommands, ACommandCutOffByAGapIsDropped) {
    Bench b;
    b.firmwareSends(";221,94\n");
    b.runFor(kMs);
    b.sensorSent();
    b.firmwareSends(Bytes{0xF9, 0xDD, 0x00});
    // If the start were kept, the next F9 56 56 would be swallowed as its three remaining data
    // bytes, and with the checksum still due nothing would be answered.
    b.runFor(20 * kMs); // the rest of the command never comes
    b.firmwareSends(Bytes{0xF9, 0x56, 0x56});
    b.runFor(kMs);
    EXPECT_EQ(b.sensorSent().size(), 8u);
    EXPECT_EQ(b.model.stats().malformed, 1u);
    EXPECT_EQ(b.model.settings().headerOptions, 0x5Eu);
}

TEST(SensorCommands, BytesAtAnotherRateAreGarbage) {
    Bench b;
    b.firmwareSends(Bytes{0xF9, 0x56, 0x56}, 115200.0);
    b.runFor(kMs);
    EXPECT_EQ(b.sensorSent(), Bytes{});
    // Each byte counts as one framing error and none reaches the command parser.
    EXPECT_EQ(b.model.stats().framingErrors, 3u);
    EXPECT_EQ(b.model.stats().commandsParsed, 0u);
    // Within the receiver's tolerance the command is taken.
    b.firmwareSends(Bytes{0xF9, 0x56, 0x56}, kBaud * 1.02);
    b.runFor(kMs);
    // Being 2 % fast shifts the bits by only a fifth of a bit time over a whole byte, whereas
    // 115200 baud is eight times too slow. The command is judged by the counter because no header
    // options were set, so it has no answer.
    EXPECT_EQ(b.model.stats().commandsParsed, 1u);
}

TEST(SensorCommands, ResetSilencesTheModuleAndRestoresItsDefaults) {
    Bench b;
    b.firmwareSends(";221,94\n");
    b.firmwareSends(";80,65,66,255,255,255,255,255,255\n");
    b.firmwareSends(";82,1250,400000000,0\n");
    b.firmwareSends(Bytes{0xF9, 0x55, 0x55});
    // The stream has to be running when the reset arrives; at an interval of 1250 µs, several
    // packets go out in these 10 ms.
    b.runFor(10 * kMs);
    b.sensorSent();
    b.firmwareSends(Bytes{0xF9, 0xE2, 0xE2});
    uint32_t ts = uint32_t(b.now / kUs);
    b.runFor(kMs);
    Bytes got = b.sensorSent();
    // The packet in flight finishes, then the acknowledgement, then nothing.
    ASSERT_GE(got.size(), 8u);
    // A stream packet may still be on its way when the reset arrives, so only the last eight bytes
    // are compared. Anything sent after the acknowledgement would shift them and fail.
    Bytes tail(got.end() - 8, got.end());
    EXPECT_EQ(tail, header5E(ts, 0xE2, {}));
    EXPECT_FALSE(b.model.streaming());

    b.runFor(100 * kMs);
    b.firmwareSends(Bytes{0xF9, 0x00, 0x00}); // deaf
    b.runFor(100 * kMs);
    EXPECT_EQ(b.sensorSent(), Bytes{});
    // Bytes that arrive while the module restarts are counted here instead of being parsed.
    EXPECT_GT(b.model.stats().deafBytes, 0u);

    // About 600 ms after the reset the module must be listening again, with its defaults in place
    // of the options, slots and interval set above.
    b.runFor(400 * kMs);
    EXPECT_EQ(b.model.settings().headerOptions, 0u);
    EXPECT_EQ(b.model.settings().slots[0], 0xFF);
    EXPECT_EQ(b.model.settings().intervalUs, 10000u);
    b.firmwareSends(Bytes{0xF9, 0x41, 0x41}); // no header options: the reading alone
    b.runFor(kMs);
    // Three floats of four bytes, without the eight header bytes.
    EXPECT_EQ(b.sensorSent().size(), 12u);
    EXPECT_EQ(b.model.stats().resets, 1u);
}

} // namespace
