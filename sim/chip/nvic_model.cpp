/*
 * Keeps the NVIC's enable, pending, active and line state as bit arrays, 32 interrupts to a word,
 * with priorities in a separate byte array. Register writes and device lines both feed the pending
 * bits; highestPending() picks a candidate from them, canPreempt() weighs it against what is
 * running, and acknowledge() and complete() carry it through its handler. The code keeps one rule
 * throughout: an interrupt whose line is high is pending or active. Interrupt numbers here start
 * at 0, while the methods that deal in exceptions add or subtract 16.
 */
#include "nvic_model.h"

#include <cstdio>
#include <vector>

#include "regfile.h"

namespace chip {

namespace {

// ISER/ICER/ISPR/ICPR/IABR are five words each (139 interrupts); IPR is one byte per interrupt.
const std::vector<RegDef> &nvicTable() {
    static const std::vector<RegDef> table = [] {
        // Static, so the names outlive the lambda that fills them. The k index runs on through
        // both loops: 25 set/clear/active names, then 35 IPR names.
        static char names[5 * Nvic::kWords + 35 + 1][12];
        std::vector<RegDef> t;
        int k = 0;
        const char *groups[5] = {"ISER", "ICER", "ISPR", "ICPR", "IABR"};
        const uint32_t bases[5] = {0x100, 0x180, 0x200, 0x280, 0x300};
        for (int g = 0; g < 5; ++g) {
            for (int w = 0; w < Nvic::kWords; ++w, ++k) {
                std::snprintf(names[k], sizeof names[k], "%s%d", groups[g], w);
                uint32_t wr = g == 4 ? 0u : 0xFFFFFFFFu;
                t.push_back(RegDef{bases[g] + 4u * uint32_t(w), names[k], 0, wr, 0});
            }
        }
        for (int w = 0; w < (Nvic::kNumIrq + 3) / 4; ++w, ++k) {
            std::snprintf(names[k], sizeof names[k], "IPR%d", w);
            t.push_back(RegDef{0x400u + 4u * uint32_t(w), names[k], 0, 0xE0E0E0E0u, 0});
        }
        t.push_back(RegDef{0xF00, "STIR", 0, 0x1FF, 0});
        return t;
    }();
    return table;
}

} // namespace

RegTable Nvic::registers() const { return {nvicTable().data(), nvicTable().size()}; }

void Nvic::reset() {
    // The active bits must be cleared before repend(), which skips active interrupts.
    for (int w = 0; w < kWords; ++w) enable_[w] = pending_[w] = active_[w] = 0;
    for (uint8_t &p : priority_) p = 0;
    repend(); // lines are the models' state and survive an NVIC reset
}

uint32_t Nvic::read(uint32_t offset, unsigned size) {
    uint32_t word = offset & ~3u;
    // Each register group spans 0x80 bytes, so bits 6:2 select the word: offset 0x208 gives group
    // 0x200 and w = 2, interrupts 64..95.
    int w = int((word & 0x7Fu) >> 2);
    uint32_t v = 0;
    if (word >= 0x100 && word < 0x380 && w < kWords) {
        switch (word & ~0x7Fu) {
        case 0x100: case 0x180: v = enable_[w]; break;
        case 0x200: case 0x280: v = pending_[w]; break;
        case 0x300: v = active_[w]; break;
        }
    } else if (word >= 0x400 && word < 0x400 + uint32_t(kNumIrq + 3) / 4 * 4) {
        // IPR has one byte per interrupt, so the byte offset is the interrupt number. The last
        // word starts at 136, and its fourth lane (139) has no interrupt and reads 0.
        int irq = int(word - 0x400);
        for (int i = 0; i < 4; ++i)
            if (irq + i < kNumIrq) v |= uint32_t(priority_[irq + i]) << (8 * i);
    } else if (word == 0xF00) {
        v = 0; // STIR is write-only
    } else {
        report(offset, false, "unmodelled NVIC register");
        return 0;
    }
    return subwordRead(v, offset, size);
}

void Nvic::write(uint32_t offset, uint32_t value, unsigned size) {
    uint32_t word = offset & ~3u;
    int w = int((word & 0x7Fu) >> 2);
    if (word >= 0x100 && word < 0x300 && w < kWords) {
        // Set/clear registers: a byte write touches only its lane's bits.
        uint32_t v = subwordMerge(0, offset, value, size) & validMask(w);
        // validMask() leaves 0x7FF in the last word, so no bit past interrupt 138 is ever set and
        // the scans below stay inside priority_.
        switch (word & ~0x7Fu) {
        case 0x100: enable_[w] |= v; break;
        case 0x180: enable_[w] &= ~v; break;
        case 0x200: pending_[w] |= v; break;
        case 0x280: pending_[w] &= ~v; repend(); break;
        }
    } else if (word >= 0x300 && word < 0x380 && w < kWords) {
        report(offset, true, "IABR is read-only");
    } else if (word >= 0x400 && word < 0x400 + uint32_t(kNumIrq + 3) / 4 * 4) {
        int irq = int(word - 0x400);
        // Merging into the current word preserves the other lanes: a byte write of 0xFF to 0x405
        // changes only interrupt 5, which becomes 0xE0.
        uint32_t old = read(word, 4);
        uint32_t v = subwordMerge(old, offset, value, size) & 0xE0E0E0E0u;
        for (int i = 0; i < 4; ++i)
            if (irq + i < kNumIrq) priority_[irq + i] = uint8_t(v >> (8 * i));
    } else if (word == 0xF00) {
        int irq = int(value & 0x1FFu);
        if (irq < kNumIrq) setPending(irq);
    } else {
        report(offset, true, "unmodelled NVIC register");
    }
}

void Nvic::repend() {
    for (int w = 0; w < kWords; ++w) pending_[w] |= line_[w] & ~active_[w];
}

// Repeating a high level latches nothing new, so a model may call this freely. An edge during the
// handler does latch, and the interrupt is taken again after complete(). irq is not range-checked.
void Nvic::setLine(int irq, bool level) {
    uint32_t m = 1u << (irq & 31);
    uint32_t &l = line_[irq >> 5];
    if (level) {
        if (!(l & m)) pending_[irq >> 5] |= m; // rising edge latches, active or not
        l |= m;
    } else {
        l &= ~m;
    }
}

void Nvic::setPending(int irq) { pending_[irq >> 5] |= 1u << (irq & 31); }

// The scan runs upwards and replaces the best only on a strictly lower value, so equal priorities
// go to the lowest interrupt number. 256 lies above any stored byte.
int Nvic::highestPending() const {
    int best = -1;
    int bestPri = 256;
    for (int w = 0; w < kWords; ++w) {
        uint32_t c = pending_[w] & enable_[w] & ~active_[w];
        while (c) {
            int b = __builtin_ctz(c);
            c &= c - 1;
            int irq = w * 32 + b;
            if (priority_[irq] < bestPri) {
                bestPri = priority_[irq];
                best = irq;
            }
        }
    }
    return best < 0 ? -1 : best + 16;
}

bool Nvic::anyActive() const {
    for (int w = 0; w < kWords; ++w)
        if (active_[w]) return true;
    return false;
}

// The 256 returned when idle lets canPreempt() accept any priority.
int Nvic::runningPriority() const {
    int pri = 256;
    for (int w = 0; w < kWords; ++w) {
        uint32_t a = active_[w];
        while (a) {
            int irq = w * 32 + __builtin_ctz(a);
            a &= a - 1;
            if (priority_[irq] < pri) pri = priority_[irq];
        }
    }
    return pri;
}

bool Nvic::canPreempt(int exception) const {
    int irq = exception - 16;
    if (irq < 0 || irq >= kNumIrq) return false;
    return int(priority_[irq]) < runningPriority();
}

void Nvic::acknowledge(int exception) {
    int irq = exception - 16;
    if (irq < 0 || irq >= kNumIrq) return;
    uint32_t m = 1u << (irq & 31);
    // Clearing pending here leaves the bit free to record a new request while the handler runs.
    pending_[irq >> 5] &= ~m;
    active_[irq >> 5] |= m;
}

void Nvic::complete(int exception) {
    int irq = exception - 16;
    if (irq < 0 || irq >= kNumIrq) return;
    uint32_t m = 1u << (irq & 31);
    active_[irq >> 5] &= ~m;
    if (line_[irq >> 5] & m) pending_[irq >> 5] |= m;
}

} // namespace chip
