// Identity check of the decoder's range check on the bits (firmware/vorel/reading_bounds.h):
// for every 32-bit pattern v and each bound the decoder checks readings against, the bit
// comparison gives fabsf(v) <= bound. Prints the patterns within each bound and the mismatches;
// exits non-zero on any mismatch.
//   reading-bounds-check [--jobs N]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vorel/CVOREL.h"
#include "vorel/reading_bounds.h"

namespace {

struct Bound {
    const char *name;
    float value;
};
const Bound kBounds[] = {
    {"raw rate (counts)", RAW_RATE_LIMIT_COUNTS},
    {"raw acceleration (counts)", RAW_ACCEL_LIMIT_COUNTS},
    {"calibrated rate (rad/s)", RATE_LIMIT_RAD_PER_S},
    {"calibrated acceleration", ACCEL_LIMIT},
};
constexpr int kBoundCount = sizeof(kBounds) / sizeof(kBounds[0]);

struct Counts {
    uint64_t within[kBoundCount] = {};
    uint64_t mismatched[kBoundCount] = {};
    uint32_t firstMismatch[kBoundCount] = {};
};

// Patterns [first, last] (inclusive). Counted without branches (the loop vectorises); the first
// mismatch is looked for again only where there is one.
void walk(uint32_t first, uint32_t last, Counts *c) {
    for (int b = 0; b < kBoundCount; b++) {
        const uint32_t boundBits = readingBoundBits(kBounds[b].value);
        const float bound = kBounds[b].value;
        uint64_t within = 0, mismatched = 0;
        // Blocks of 2^16 patterns with 32-bit counts and index, which the compiler vectorises.
        for (uint64_t block = first; block <= last; block += 65536) {
            const uint32_t n = (uint32_t)(last - block < 65535 ? last - block + 1 : 65536);
            const uint32_t base = (uint32_t)block;
            uint32_t in = 0, mis = 0;
            for (uint32_t k = 0; k < n; k++) {
                const uint32_t word = base + k;
                float v;
                std::memcpy(&v, &word, sizeof v);
                const uint32_t value = std::fabs(v) <= bound ? 1u : 0u;
                const uint32_t bits = withinReadingBound(word, boundBits) ? 1u : 0u;
                in += value;
                mis += bits ^ value;
            }
            within += in;
            mismatched += mis;
        }
        c->within[b] = within;
        c->mismatched[b] = mismatched;
        for (uint64_t p = first; mismatched != 0 && p <= last; p++) {
            float v;
            const uint32_t word = (uint32_t)p;
            std::memcpy(&v, &word, sizeof v);
            if (withinReadingBound(word, boundBits) != (std::fabs(v) <= bound)) {
                c->firstMismatch[b] = word;
                break;
            }
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    unsigned jobs = 2;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--jobs" && i + 1 < argc) {
            jobs = (unsigned)std::stoul(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: reading-bounds-check [--jobs N]\n");
            return 2;
        }
    }
    if (jobs == 0) {
        jobs = 1;
    }
    std::vector<Counts> counts(jobs);
    std::vector<std::thread> threads;
    const uint64_t total = 1ull << 32;
    for (unsigned j = 0; j < jobs; j++) {
        const uint64_t first = total * j / jobs, last = total * (j + 1) / jobs - 1;
        threads.emplace_back(walk, (uint32_t)first, (uint32_t)last, &counts[j]);
    }
    for (auto &t : threads) {
        t.join();
    }
    int status = 0;
    for (int b = 0; b < kBoundCount; b++) {
        uint64_t within = 0, mismatched = 0;
        uint32_t first = 0;
        for (const Counts &c : counts) {
            within += c.within[b];
            if (c.mismatched[b] != 0 && mismatched == 0) {
                first = c.firstMismatch[b];
            }
            mismatched += c.mismatched[b];
        }
        std::printf("reading bound %-26s %.6g: 4294967296 patterns, %llu within, %llu mismatched\n",
                    kBounds[b].name, (double)kBounds[b].value, (unsigned long long)within,
                    (unsigned long long)mismatched);
        if (mismatched != 0) {
            std::printf("  first mismatch: pattern 0x%08x\n", first);
            status = 1;
        }
    }
    return status;
}
