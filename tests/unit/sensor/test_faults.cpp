// Line faults: flipped bits, dropped and inserted bytes, noise bursts, stalls and resets, each
// counted and repeatable from the seed.
#include "sensor_test_support.h"

using namespace sensortest;

namespace {

// A module streaming 32-byte packets every 1250 µs from time 0 (motion time 0 = 0 s).
struct Streaming {
    // Builds a bench with its own model, arms the faults and configures the stream, but does not
    // start it: each test sends ";85" itself when it wants the packets. The 40000 µs duration
    // divided by the 1250 µs interval gives the 32 packets, 40 ms of streaming.
    explicit Streaming(const std::vector<std::string> &faults, uint64_t seed = 1) {
        SensorParams p;
        p.faultSeed = seed;
        bench = std::make_unique<Bench>(std::make_shared<FixedSource>(), motion::ImuErrorModel(), p);
        for (const std::string &f : faults) {
            FaultSpec spec;
            std::string err;
            EXPECT_TRUE(parseFault(f, spec, err)) << err;
            // Faults are armed before the first command goes out, so the acknowledgements of the
            // set-up are exposed to them as well as the packets.
            bench->model.addFault(spec);
        }
        // 32 packets once started, so that every byte has left the line when a test looks.
        bench->firmwareSends(";221,94\n;80,65,66,255,255,255,255,255,255\n;82,1250,40000,0\n");
    }
    std::unique_ptr<Bench> bench;
};

// The fault-free reference for byte-by-byte comparison. Bench time is in picoseconds, hence 1e9
// per millisecond. The time given must outlast the 40 ms stream, or the reference is cut short and
// the streaming check fails.
Bytes cleanStream(double ms) {
    Streaming s({});
    s.bench->firmwareSends(";85\n");
    s.bench->runFor(uint64_t(ms * 1e9));
    EXPECT_FALSE(s.bench->model.streaming());
    return s.bench->sensorSent();
}

// Each fault runs alone against the same clean stream of 1032 bytes: 8 of acknowledgements and 32
// packets of 32. The counter must explain the difference exactly, while the observed rate need
// only be near the one asked for.
TEST(SensorFaults, RatesPerBitAndPerByte) {
    const Bytes clean = cleanStream(50);
    struct Case {
        const char *fault;
        uint64_t SensorStats::*counter;
    } cases[] = {
        {"bitflip:0.01", &SensorStats::bitsFlipped},
        {"drop:0.05", &SensorStats::bytesDropped},
        {"insert:0.05", &SensorStats::bytesInserted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        Streaming s({c.fault});
        s.bench->firmwareSends(";85\n");
        s.bench->runFor(50 * kMs);
        EXPECT_FALSE(s.bench->model.streaming());
        Bytes got = s.bench->sensorSent();
        const SensorStats &st = s.bench->model.stats();
        uint64_t n = st.*c.counter;
        EXPECT_GT(n, 0u);
        // The total equals the one counter only if no other kind of fault was injected.
        EXPECT_EQ(st.faultsInjected(), n);
        if (c.counter == &SensorStats::bitsFlipped) {
            ASSERT_EQ(got.size(), clean.size());
            uint64_t diffBits = 0;
            // XOR leaves a one wherever the two streams differ, so the sum counts the changed
            // bits. At 0.01 over 8256 bits about 83 are expected.
            for (size_t i = 0; i < got.size(); ++i) diffBits += __builtin_popcount(got[i] ^ clean[i]);
            EXPECT_EQ(diffBits, n);
            EXPECT_NEAR(double(n) / (8.0 * double(got.size())), 0.01, 0.004);
        } else if (c.counter == &SensorStats::bytesDropped) {
            EXPECT_EQ(got.size() + n, clean.size());
            // The rate is taken over the clean length, since dropping shortens what arrives; 0.05
            // of 1032 bytes is about 52.
            EXPECT_NEAR(double(n) / double(clean.size()), 0.05, 0.015);
        } else {
            EXPECT_EQ(got.size(), clean.size() + n);
            EXPECT_NEAR(double(n) / double(clean.size()), 0.05, 0.015);
        }
    }
    // Every bit flipped: each byte arrives inverted.
    Streaming all({"bitflip:1"});
    all.bench->firmwareSends(";85\n");
    all.bench->runFor(50 * kMs);
    Bytes inv = all.bench->sensorSent();
    ASSERT_EQ(inv.size(), clean.size());
    for (size_t i = 0; i < inv.size(); ++i) ASSERT_EQ(uint8_t(~inv[i]), clean[i]) << i;
}

TEST(SensorFaults, SameSeedSameFaultsOtherSeedOthers) {
    // Every call builds a new bench, so the seed is the only thing that differs between runs.
    auto run = [](uint64_t seed) {
        Streaming s({"bitflip:0.001", "drop:0.01", "insert:0.01", "burst:0.02,0.001"}, seed);
        s.bench->firmwareSends(";85\n");
        s.bench->runFor(60 * kMs);
        return s.bench->sensorSent();
    };
    EXPECT_EQ(run(3), run(3));
    EXPECT_NE(run(3), run(4));
}

TEST(SensorFaults, BurstReplacesTheLineWithNoiseForItsDuration) {
    Streaming s({"burst:0.010,0.002"});
    s.bench->firmwareSends(";85\n");
    s.bench->runFor(20 * kMs);
    const std::vector<Rx> &rx = s.bench->rx;
    const uint64_t from = 10 * kMs, to = 12 * kMs;
    size_t inBurst = 0;
    for (size_t i = 0; i < rx.size(); ++i) {
        if (rx[i].ps >= from && rx[i].ps < to) {
            ++inBurst;
            // The gap is checked only between two bytes inside the burst, because the byte before
            // the first one belongs to the ordinary stream and may lie further back.
            if (i > 0 && rx[i - 1].ps >= from) {
                EXPECT_NEAR(double(rx[i].ps - rx[i - 1].ps), kBytePs, 1.0);
            }
        }
    }
    // 2 ms of line at 10.85 µs a byte, back to back.
    EXPECT_EQ(inBurst, size_t(2e-3 * kBaud / 10.0));
    // At 10.85 µs a byte, 2 ms holds 184 whole bytes, and the model must have counted the same
    // number as noise.
    EXPECT_EQ(s.bench->model.stats().noiseBytes, inBurst);
    EXPECT_TRUE(s.bench->model.streaming());
}

// With the start near 0.8 ms, packet 7 falls due at about 9.55 ms, before the stall at 10.1 ms.
// Packets 8 to 11 fall inside it, and packet 12, stamped 15000, is the first after 15.1 ms. In
// motion time the stall covers 5.1 to 10.1 ms, which takes packets 5 to 8.
TEST(SensorFaults, StallSkipsThePacketsFallingDueAndTheStreamCarriesOn) {
    struct Case {
        const char *fault;
        uint64_t startPs;   // when the stream is started
        size_t lastBefore;  // index of the last packet before the stall
        uint32_t tsBefore, tsAfter; // its time stamp and the next one's, from the stream start
    } cases[] = {
        // Emulated time; the stream starts about 0.8 ms in, after the set-up commands.
        {"stall:0.0101,0.005", 0, 7, 8750, 15000},
        // Motion time, counted from the first packet.
        {"stall:m0.0051,0.005", 5 * kMs, 4, 5000, 11250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        Streaming s({c.fault});
        s.bench->runTo(c.startPs);
        s.bench->firmwareSends(";85\n");
        uint64_t start = s.bench->now;
        s.bench->runFor(60 * kMs);
        const SensorStats &st = s.bench->model.stats();
        EXPECT_EQ(st.packetsStalled, 4u); // 5 ms / 1.25 ms
        // Stalled packets use up their share of the duration: they are neither sent late nor made
        // up for at the end.
        EXPECT_EQ(st.packetsStreamed + st.packetsStalled, 32u);
        // The stream's time stamps jump over the stall.
        std::vector<Rx> &rx = s.bench->rx;
        std::vector<uint32_t> ts;
        for (size_t i = 8; i + 32 <= rx.size(); i += 32) { // after the four acknowledgements
            Bytes b;
            for (int k = 0; k < 4; ++k) b.push_back(rx[i + size_t(k)].byte);
            // The stamp opens the packet, in microseconds of bench time; subtracting the start
            // makes it relative to the stream.
            ts.push_back(u32At(b, 0) - uint32_t(start / kUs));
        }
        ASSERT_EQ(ts.size(), 28u);
        EXPECT_EQ(ts[c.lastBefore], c.tsBefore);
        EXPECT_EQ(ts[c.lastBefore + 1], c.tsAfter);
    }
}

TEST(SensorFaults, ResetAtATimeStopsTheStreamAndRestoresDefaults) {
    Streaming s({"reset:0.020"});
    s.bench->firmwareSends(";85\n");
    s.bench->runFor(19 * kMs);
    EXPECT_TRUE(s.bench->model.streaming());
    s.bench->sensorSent();
    s.bench->runTo(20 * kMs);
    EXPECT_FALSE(s.bench->model.streaming());
    EXPECT_TRUE(s.bench->model.inReset(20 * kMs));
    // Takes away what arrived up to the reset, so that the later comparison sees only bytes sent
    // after it.
    s.bench->sensorSent();
    s.bench->runTo(600 * kMs);
    EXPECT_EQ(s.bench->sensorSent(), Bytes{}); // silent, and it does not resume on its own
    EXPECT_EQ(s.bench->model.settings().headerOptions, 0u);
    EXPECT_EQ(s.bench->model.stats().faultResets, 1u);
}

TEST(SensorFaults, FaultTextIsParsedOrRefused) {
    struct Good {
        const char *text;
        FaultSpec::Kind kind;
        double rate, at, dur;
        bool motion;
    } good[] = {
        {"bitflip:0.0001", FaultSpec::kBitFlip, 1e-4, 0, 0, false},
        {"drop:0.5", FaultSpec::kDrop, 0.5, 0, 0, false},
        {"insert:0", FaultSpec::kInsert, 0, 0, 0, false},
        {"burst:12.5,0.02", FaultSpec::kBurst, 0, 12.5, 0.02, false},
        {"stall:m20,0.5", FaultSpec::kStall, 0, 20, 0.5, true},
        {"reset:30", FaultSpec::kReset, 0, 30, 0, false},
        {"reset:m1.5", FaultSpec::kReset, 0, 1.5, 0, true},
    };
    for (const Good &g : good) {
        FaultSpec f;
        std::string err;
        ASSERT_TRUE(parseFault(g.text, f, err)) << g.text << ": " << err;
        EXPECT_EQ(f.kind, g.kind);
        EXPECT_EQ(f.rate, g.rate);
        EXPECT_EQ(f.atS, g.at);
        EXPECT_EQ(f.durationS, g.dur);
        EXPECT_EQ(f.motionTime, g.motion);
        // The description must reproduce the input text exactly, so a new entry has to be spelled
        // the way describeFault prints it.
        EXPECT_EQ(describeFault(f), g.text);
    }
    // Covers missing, empty, surplus and non-numeric values, rates outside 0 to 1, a zero
    // duration, a negative time, an unknown kind and an "m" with no number after it.
    for (const char *bad : {"bitflip", "bitflip:2", "drop:-0.1", "drop:x", "burst:1", "burst:1,0",
                            "stall:-1,1", "reset:1,2", "reset:", "zap:1", "stall:m,1"}) {
        FaultSpec f;
        std::string err;
        EXPECT_FALSE(parseFault(bad, f, err)) << bad;
        EXPECT_NE(err.find(bad), std::string::npos) << err;
    }
}

} // namespace
