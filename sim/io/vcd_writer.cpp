/*
 * Turns wire changes that arrive in any order into a VCD text stream in time order. Changes and
 * comments collect in one pending list, each with a sequence number, and a flush sorts and writes
 * those before its time. The first flush also writes the header, which closes the list of wires.
 * Each wire's stored level follows what has been written, not what has been queued.
 */
#include "vcd_writer.h"

#include <algorithm>
#include <stdexcept>

namespace io {

namespace {
// Identifiers are short strings of the printable characters '!'..'~'.
std::string identifier(size_t n) {
    std::string s;
    // Base 94 with the lowest digit first: 0 gives "!", 93 gives "~" and 94 gives two characters,
    // '!' then '"'. The do loop makes sure 0 still yields one character.
    do {
        s.push_back(char('!' + n % 94));
        n /= 94;
    } while (n);
    return s;
}
} // namespace

VcdWriter::VcdWriter(FILE *out, std::string version) : out_(out), version_(std::move(version)) {}

int VcdWriter::wire(const std::string &scope, const std::string &name, int initial) {
    if (started_) throw std::logic_error("VCD wire '" + name + "' declared after the first change was written");
    wires_.push_back({scope, name, identifier(wires_.size()), initial ? 1 : 0});
    return int(wires_.size() - 1);
}

void VcdWriter::change(int wire, uint64_t ps, int level) {
    pending_.push_back({ps, seq_++, wire, level ? 1 : 0, {}});
}

void VcdWriter::comment(uint64_t ps, const std::string &text) { pending_.push_back({ps, seq_++, -1, 0, text}); }

void VcdWriter::header() {
    started_ = true;
    std::fprintf(out_, "$version %s $end\n$timescale 1ns $end\n", version_.c_str());
    std::string scope;
    for (const Wire &w : wires_) {
        // A scope is opened when the name differs from the previous wire's, so wires of one scope
        // need to be declared together to share a block.
        if (w.scope != scope) {
            if (!scope.empty()) std::fputs("$upscope $end\n", out_);
            scope = w.scope;
            std::fprintf(out_, "$scope module %s $end\n", scope.c_str());
        }
        std::fprintf(out_, "$var wire 1 %s %s $end\n", w.id.c_str(), w.name.c_str());
    }
    if (!scope.empty()) std::fputs("$upscope $end\n", out_);
    std::fputs("$enddefinitions $end\n#0\n$dumpvars\n", out_);
    for (const Wire &w : wires_) std::fprintf(out_, "%d%s\n", w.level, w.id.c_str());
    std::fputs("$end\n", out_);
    lastNs_ = 0;
}

void VcdWriter::flushBefore(uint64_t ps) {
    if (!started_) header();
    if (ps < flushedPs_) return;
    flushedPs_ = ps;
    auto due = std::partition(pending_.begin(), pending_.end(), [ps](const Change &c) { return c.ps < ps; });
    // partition() does not keep the order of equal elements; the sequence number restores it for
    // changes at the same time.
    std::sort(pending_.begin(), due, [](const Change &a, const Change &b) {
        return a.ps != b.ps ? a.ps < b.ps : a.seq < b.seq;
    });
    for (auto it = pending_.begin(); it != due; ++it) {
        // Rounds to the nearest nanosecond: 1499 ps becomes 1, 1500 ps becomes 2.
        uint64_t ns = (it->ps + 500) / 1000;
        // Skipped before the time is handled, so a change without effect leaves no empty time
        // mark.
        if (it->wire >= 0 && wires_[size_t(it->wire)].level == it->level) continue;
        // Late additions (before a time already written) are put at the last time written.
        if (ns < lastNs_) ns = lastNs_;
        if (ns != lastNs_) {
            std::fprintf(out_, "#%llu\n", (unsigned long long)ns);
            lastNs_ = ns;
        }
        if (it->wire < 0) {
            std::fprintf(out_, "$comment %s $end\n", it->text.c_str());
            continue;
        }
        Wire &w = wires_[size_t(it->wire)];
        w.level = it->level;
        std::fprintf(out_, "%d%s\n", w.level, w.id.c_str());
        ++written_;
    }
    pending_.erase(pending_.begin(), due);
}

void VcdWriter::finish() {
    flushBefore(UINT64_MAX);
    std::fflush(out_);
}

} // namespace io
