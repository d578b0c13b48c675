// Host identity check of the fast paths whose double expression is correctly rounded by
// definition: 0.5 / sqrt(T) (IEEE square root and division, the same results on the host as in the
// target's run-time). Every float of the domain, and the binades around it (which must refuse), is
// compared with the double expression; prints the counts and exits non-zero on any mismatch.
//   fastpath-host-check [--jobs N] [--libm]
// --libm also walks the cosine and sine paths against the host's libm: a quick look only, since
// the target's C library is what they must agree with (tests/identity/fastpath_walk.cpp).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zupt/nav_fastmath.h"

namespace {

struct Counts {
    uint64_t fast = 0, refused = 0, mismatched = 0;
    uint32_t first_mismatch = 0;
};

uint32_t bits_of(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

float half_inverse_sqrt_reference(float t) { return (float)(0.5 / std::sqrt((double)t)); }
float cos_reference(float h) { return (float)std::cos((double)h); }
float sin_reference(float v) {
    const float half_v = v / 2.0f;
    return (float)(std::sin((double)half_v) / (double)v);
}

template <typename Fast, typename Ref>
Counts walk(uint32_t first, uint32_t last, Fast fast, Ref ref) {
    Counts c;
    for (uint32_t b = first;; b++) {
        float x;
        std::memcpy(&x, &b, sizeof x);
        float f;
        if (!fast(x, &f)) {
            c.refused++;
        } else {
            c.fast++;
            if (bits_of(ref(x)) != bits_of(f) && c.mismatched++ == 0) c.first_mismatch = b;
        }
        if (b == last) break;
    }
    return c;
}

template <typename Fast, typename Ref>
Counts walk_parallel(float lo, float hi, unsigned jobs, Fast fast, Ref ref) {
    const uint32_t first = bits_of(lo), last = bits_of(hi);
    const uint64_t n = uint64_t(last) - first + 1;
    std::vector<Counts> part(jobs);
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; j++) {
        const uint32_t b = uint32_t(first + n * j / jobs);
        const uint32_t e = uint32_t(first + n * (j + 1) / jobs - 1);
        threads.emplace_back([&, j, b, e] { part[j] = walk(b, e, fast, ref); });
    }
    Counts total;
    for (unsigned j = 0; j < jobs; j++) {
        threads[j].join();
        total.fast += part[j].fast;
        total.refused += part[j].refused;
        if (part[j].mismatched && !total.mismatched) total.first_mismatch = part[j].first_mismatch;
        total.mismatched += part[j].mismatched;
    }
    return total;
}

bool report(const char *name, const Counts &c) {
    std::printf("%-34s fast %llu refused %llu mismatched %llu", name, (unsigned long long)c.fast,
                (unsigned long long)c.refused, (unsigned long long)c.mismatched);
    if (c.mismatched) std::printf(" first_mismatch 0x%08x", c.first_mismatch);
    std::printf("\n");
    return c.mismatched == 0;
}

}  // namespace

int main(int argc, char **argv) {
    unsigned jobs = 4;
    bool libm = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--jobs" && i + 1 < argc) {
            jobs = unsigned(std::stoul(argv[++i]));
        } else if (a == "--libm") {
            libm = true;
        } else {
            std::fprintf(stderr, "usage: %s [--jobs N] [--libm]\n", argv[0]);
            return 2;
        }
    }
    if (jobs < 1) jobs = 1;

    bool ok = true;
    // The domain and a binade on each side, which must all refuse.
    const Counts inv = walk_parallel(navfast::kTraceMin / 2, navfast::kTraceMax * 2, jobs,
                                     navfast::half_inverse_sqrt, half_inverse_sqrt_reference);
    ok &= report("0.5/sqrt(T), T in [2^-61, 2^61]", inv);
    const Counts outside = walk_parallel(0.0f, navfast::kTraceMin / 2, jobs,
                                         navfast::half_inverse_sqrt, half_inverse_sqrt_reference);
    ok &= report("0.5/sqrt(T), T in [0, 2^-61]", outside);
    if (outside.fast != 0) {
        std::printf("  the path answered outside its domain\n");
        ok = false;
    }
    if (libm) {
        report("cos(h) against the host libm", walk_parallel(0.0f, 0x1p-3f, jobs,
                                                             navfast::cos_half_angle, cos_reference));
        report("sin(v/2)/v against the host libm",
               walk_parallel(0.0f, 0x1p-2f, jobs, navfast::sin_half_angle_over_angle,
                             sin_reference));
    }
    return ok ? 0 : 1;
}
