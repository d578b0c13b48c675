// Real-time pacing against a fake wall clock: sleeping while ahead, lag figures and warnings while
// behind.
#include <gtest/gtest.h>

#include "pacer.h"

namespace {

struct FakeWall {
    double now = 100.0;
    double slept = 0.0;
};

TEST(Pacer, SleepsWhileAheadAndRecordsLagWhileBehindWarningOncePerDoubling) {
    FakeWall w;
    io::Pacer p(0.1, nullptr, "test", [&w] { return w.now; },
                [&w](double s) {
                    w.now += s;
                    w.slept += s;
                });
    p.start(0.0);
    p.pace(0.002); // 2 ms ahead: sleeps them
    EXPECT_NEAR(w.slept, 0.002, 1e-12);
    EXPECT_DOUBLE_EQ(p.lagS(), 0.0);

    struct Step {
        double wallAdvance, emulated, lag;
        uint64_t warnings;
    } steps[] = {
        {0.050, 0.010, 0.042, 0}, // behind, under the bound
        {0.100, 0.050, 0.102, 1}, // over the bound: one warning
        {0.050, 0.060, 0.142, 1}, // deeper, not yet twice the first
        {0.100, 0.090, 0.212, 2}, // twice the lag warned about
        {0.000, 0.290, 0.012, 2}, // caught up most of it: the episode ends under half the bound
        {0.200, 0.300, 0.202, 3}, // behind again: a new warning
    };
    for (const Step &s : steps) {
        w.now += s.wallAdvance;
        p.pace(s.emulated);
        EXPECT_NEAR(p.lagS(), s.lag, 1e-9) << s.emulated;
        EXPECT_EQ(p.warnings(), s.warnings) << s.emulated;
    }
    EXPECT_NEAR(p.maxLagS(), 0.212, 1e-9);
    EXPECT_NEAR(p.sleptS(), 0.002, 1e-12);
}

} // namespace
