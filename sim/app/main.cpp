// board-sim: runs an unmodified firmware image of the LM4F120H5QR on the emulated board.
//
//   board-sim IMAGE.elf [options]
//
// See options.cpp (or --help) for the options. Exit status: 0 when the run ended by exit or a limit, 1 when it
// ended with a fault, 2 for a usage or set-up error.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "board.h"
#include "cpu.h"
#include "elf_image.h"
#include "endpoint.h"
#include "cli/json_lines.h"
#include "options.h"
#include "pacer.h"
#include "probe.h"
#include "server.h"
#include "uart_link.h"
#include "wave_trace.h"
#ifdef VOREL_HAVE_SENSOR
#include "sensor/board_peer.h"
#endif

namespace {

using app::Options;
using app::usageError;

// An empty path means the output is not wanted and gives null, so callers test the pointer before
// writing. "-" gives stdout, which must not be closed with the other files; the closing code at
// the end of main checks for that.
FILE *openOut(const std::string &path, const char *what) {
    if (path.empty()) return nullptr;
    if (path == "-") return stdout;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) usageError(std::string("cannot write ") + what + " " + path);
    return f;
}

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// VAR=VALUE -> (variable, its bytes), checked before the run: a bad value cannot be reported
// from inside the run.
struct Write {
    core::VarSpec var;
    std::vector<uint8_t> bytes;
};
// Splits at the first '=', so the value may itself contain one, and a text that starts with '='
// has no variable name and is refused. "gain=1.5" gives the variable "gain" and the value text
// "1.5". Parse and encoding errors arrive as exceptions and are turned into a usage error that
// quotes the option. An option ending in ':' (the --set-at form) is joined to the text without a
// space.
Write assignment(const std::string &text, const core::ElfImage &img, const std::string &option) {
    size_t e = text.find('=');
    if (e == std::string::npos || e == 0) usageError(option + " " + text + ": expected VAR=VALUE");
    try {
        Write w;
        w.var = core::parseVar(text.substr(0, e), img);
        w.bytes = core::encodeVar(w.var, text.substr(e + 1));
        return w;
    } catch (const std::exception &ex) {
        usageError(option + (option.back() == ':' ? "" : " ") + text + ": " + ex.what());
    }
}

// Tests the target by reading as many bytes from it as the write would store. A failed read means
// that the address range is not memory the CPU model can reach this way.
void checkWritable(const core::Cpu &cpu, const Write &w) {
    std::vector<uint8_t> now(w.bytes.size());
    if (!cpu.readMem(w.var.addr, now.data(), uint32_t(now.size())))
        usageError("--set: " + w.var.name + " is not in RAM or flash");
}

// The dereference after the check relies on usageError not returning.
uint32_t functionAddress(const core::ElfImage &img, const std::string &name) {
    auto s = img.find(name);
    if (!s || !s->function) usageError("no function '" + name + "' in " + img.path());
    return s->value;
}

// A function by its demangled name ("CVOREL::processPkt"), link name, or name without the
// class ("processPkt") when that is unambiguous.
const core::Symbol &profiledFunction(const core::ElfImage &img, const std::string &name) {
    // An exact match wins over the search by suffix. The symbol is looked up again in symbols() so
    // that the reference returned points into the image's own table; main keeps its address for
    // the whole run, so the image must outlive the profile list.
    if (auto s = img.find(name))
        if (s->function)
            for (const core::Symbol &t : img.symbols())
                if (t.function && t.value == s->value && (t.name == name || t.linkName == name)) return t;
    const core::Symbol *found = nullptr;
    std::string tail = "::" + name;
    for (const core::Symbol &t : img.symbols()) {
        // The length test must come before the compare below, where the subtraction would wrap for
        // a name shorter than the tail.
        if (!t.function || t.name.size() < tail.size()) continue;
        if (t.name.compare(t.name.size() - tail.size(), tail.size(), tail) != 0) continue;
        // Two names for one address are the same function and are accepted; only a second address
        // makes the name ambiguous.
        if (found && found->value != t.value) usageError("--profile: '" + name + "' is ambiguous");
        found = &t;
    }
    if (!found) usageError("--profile: no function '" + name + "' in " + img.path());
    return *found;
}

// Matches the plain name or any qualified name ending in it: "CVOREL::processPkt" matches
// "processPkt", but "preprocessPkt" does not, because the "::" is part of the comparison.
bool nameIs(const std::string &full, const char *plain) {
    std::string p = plain, tail = "::" + p;
    return full == p || (full.size() > tail.size() && full.compare(full.size() - tail.size(), tail.size(), tail) == 0);
}

struct Stats {
    size_t calls = 0;
    double median = 0, mean = 0;
    uint64_t p99 = 0, max = 0, total = 0;
};

// Takes its own copy because it sorts it. Empty input returns all zeros before any index is
// computed.
Stats stats(std::vector<uint64_t> v) {
    Stats s;
    s.calls = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    for (uint64_t x : v) s.total += x;
    size_t n = v.size();
    // The two indices are the same element for an odd count and the middle pair for an even one: 5
    // values use v[2] twice, 4 values average v[1] and v[2].
    s.median = (double(v[(n - 1) / 2]) + double(v[n / 2])) / 2;
    // For 150 calls, 0.99 * 150 = 148.5 rounds up to rank 149, which is index 148. For a single
    // call the rank is 1 and the index 0, so the subtraction cannot go below zero.
    s.p99 = v[size_t(std::ceil(0.99 * double(n))) - 1]; // nearest rank
    s.max = v.back();
    s.mean = double(s.total) / double(n);
    return s;
}

nlohmann::ordered_json statsJson(const Stats &s) {
    return {{"calls", s.calls}, {"median", s.median}, {"p99", s.p99}, {"max", s.max}, {"mean", s.mean},
            {"total_cycles", s.total}};
}

} // namespace

int main(int argc, char **argv) {
    Options o = app::parseOptions(argc, argv);
    // Taken before the image is loaded, so the wall time reported covers set-up, the run and the
    // final draining of the lines. The emulated MHz figure is based on the same span.
    auto wallStart = std::chrono::steady_clock::now();
    try {
        core::ElfImage image(o.image);
        app::Board board;
        // Adding 0.5 before the cast rounds to the nearest picosecond, where the cast alone would
        // cut off the fraction.
        board.chip.hib.setCrystalStartPs(uint64_t(o.rtcCrystalStart * double(chip::kPsPerSecond) + 0.5));

        bool consoleLine = io::isEndpointSpec(o.console);
        // A console that names an endpoint gets no file here. Its bytes reach the line through
        // forwardTo further down, and Console still counts and logs them.
        FILE *consoleFile = (o.console == "none" || consoleLine) ? nullptr : openOut(o.console, "console");
        FILE *txLog = openOut(o.txLog, "UART1 TX log");
        FILE *rxLog = openOut(o.rxLog, "UART1 RX log");
        FILE *eventFile = openOut(o.eventLog, "event log");
        std::unique_ptr<app::EventLog> events;
        if (eventFile) events.reset(new app::EventLog(eventFile));

        app::Console console(consoleFile, events.get());
        board.chip.uart(0).setPeer(&console);
        // Lines to the outside world.
        auto openLine = [](const std::string &spec, const char *label) {
            std::string err;
            auto ep = io::openEndpoint(spec, std::string("board-sim: ") + label, stderr, err);
            if (!ep) usageError(err);
            std::fprintf(stderr, "board-sim: %s on %s (%s)\n", label, ep->where().c_str(), ep->kind());
            std::fflush(stderr);
            return ep;
        };
        std::unique_ptr<app::UartLink> consoleLink, uart1Link;
        if (consoleLine) {
            consoleLink.reset(new app::UartLink(board.chip, 0, openLine(o.console, "console")));
            console.forwardTo(consoleLink.get());
            if (events)
                consoleLink->tapRx([&events](uint8_t b, double, uint64_t ps) { events->uartByte("console-rx", b, ps); });
        }
        bool uart1Line = io::isEndpointSpec(o.uart1);

        app::Uart1Peer::Mode mode = app::Uart1Peer::kNone;
        std::vector<uint8_t> feed;
        if (o.uart1 == "loopback") mode = app::Uart1Peer::kLoopback;
        else if (o.uart1.rfind("file:", 0) == 0) {
            mode = app::Uart1Peer::kFile;
            std::ifstream in(o.uart1.substr(5), std::ios::binary);
            if (!in) usageError("cannot read " + o.uart1.substr(5));
            feed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (o.uart1 != "none" && o.uart1 != "sensor" && !uart1Line) usageError("unknown --uart1 peer " + o.uart1);
        app::Uart1Peer peer(board.chip, mode, std::move(feed),
                            uint64_t(o.uart1RxStart * double(chip::kPsPerSecond)));
        peer.setLogs(txLog, rxLog, events.get());
        // The peer is registered twice for its two roles: setPeer makes it the far end that gets
        // UART1's bytes, and attach makes it a device with events of its own, which the loopback
        // and the file feed depend on.
        board.chip.uart(1).setPeer(&peer);
        board.chip.attach(&peer);
        if (uart1Line) {
            uart1Link.reset(new app::UartLink(board.chip, 1, openLine(o.uart1, "UART1")));
            // The peer stays in front of the outside line, so that counting, logs and taps see the
            // firmware's bytes before they go on. In the other direction, received only records
            // the byte.
            peer.forwardTo(uart1Link.get());
            uart1Link->tapRx([&peer](uint8_t b, double baud, uint64_t ps) { peer.received(b, ps, baud); });
        }
        std::unique_ptr<app::WaveTrace> wave; // made once the CPU has read the vector table
        // The LED callback is installed before the trace exists. It captures the pointer by
        // reference and tests it at each change, so it starts to feed the trace once wave is set
        // below.
        board.traceLeds(events.get(), [&wave](bool level, uint64_t ps) {
            if (wave) wave->pf2(level, ps);
        });
#ifdef VOREL_HAVE_SENSOR
        std::unique_ptr<sensor::BoardPeer> sensorPeer;
        if (o.uart1 == "sensor") {
            std::string err;
            sensorPeer = sensor::BoardPeer::create(o.sensorOptions, board.chip, 1, err);
            if (!sensorPeer) usageError(err);
            // The module's bytes and the firmware's pass through the logs on their way.
            board.chip.uart(1).setPeer(&peer);
            peer.forwardTo(sensorPeer.get());
            chip::Uart &u1 = board.chip.uart(1);
            // Each byte from the sensor model is recorded first and then put into UART1. Both
            // steps are needed, since received does not deliver anything and lineReceive knows
            // nothing of the peer's logs.
            sensorPeer->model().setLineOut([&peer, &u1, &board](uint8_t byte, double baud) {
                peer.received(byte, board.chip.clock.nowPs(), baud);
                u1.lineReceive(byte, baud);
            });
        }
#endif

        core::CpuOptions copt;
        copt.cycles = o.cycles;
        copt.maxCycles = o.maxCycles;
        copt.maxSeconds = o.seconds;
        copt.fastRamStores = o.fastRamStores;
        // Sampling on a trigger looks at the variable at least every 100 us (at 80 MHz).
        if (!o.probeCsv.empty()) copt.pollCycles = 8000;
        // Lines, pacing and the trace are looked after at least every 1 ms (at 80 MHz).
        bool outside = consoleLink || uart1Link || o.realtime || !o.vcd.empty();
        // A poll interval of 0 means that none has been asked for. The shorter 8000 cycles set for
        // probing is kept, since it already satisfies the 80000 limit.
        if (outside && (copt.pollCycles == 0 || copt.pollCycles > 80000)) copt.pollCycles = 80000;
        core::Cpu cpu(board, image, copt);
        board.chip.bus.onFault = [&cpu](uint32_t addr, bool isWrite, const std::string &what) {
            cpu.busFault(addr, isWrite, what);
        };
        // Misuse the part answers by misbehaving: reported (each text once, on the spot and in
        // the summary with its count) and the run goes on.
        struct ChipWarning {
            std::string what;
            uint64_t count;
            double firstSeconds;
        };
        std::vector<ChipWarning> chipWarnings;
        board.chip.bus.onWarning = [&](uint32_t addr, bool isWrite, const std::string &what) {
            // The address and direction are part of the text that identifies a warning, so the
            // same misuse at two registers gives two entries, each with its own count and first
            // time.
            std::string text = what + " (" + (isWrite ? "write" : "read") + " of " + hex32(addr) + ")";
            for (ChipWarning &w : chipWarnings) {
                if (w.what == text) {
                    ++w.count;
                    return;
                }
            }
            chipWarnings.push_back({text, 1, board.seconds()});
            std::fprintf(stderr, "board-sim: warning at %.6f s: %s\n", board.seconds(), text.c_str());
        };

        FILE *vcdFile = openOut(o.vcd, "VCD");
        if (vcdFile) {
            // The buffer has to be set before anything is written to the stream, hence before
            // WaveTrace gets the file.
            std::setvbuf(vcdFile, nullptr, _IOFBF, 1 << 20);
            wave.reset(new app::WaveTrace(vcdFile, board, cpu));
            app::WaveTrace *w = wave.get();
            console.tap([w](uint8_t b, double baud, uint64_t ps) { w->byte(app::WaveTrace::kUart0Tx, b, baud, ps); });
            peer.tapTx([w](uint8_t b, double baud, uint64_t ps) { w->byte(app::WaveTrace::kUart1Tx, b, baud, ps); });
            peer.tapRx([w](uint8_t b, double baud, uint64_t ps) { w->byte(app::WaveTrace::kUart1Rx, b, baud, ps); });
            // This tap does both jobs, event log and trace, for bytes coming in on the console
            // line. The event log is optional and may be null, whereas w is known to exist inside
            // this block.
            if (consoleLink) {
                app::EventLog *ev = events.get();
                consoleLink->tapRx([w, ev](uint8_t b, double baud, uint64_t ps) {
                    if (ev) ev->uartByte("console-rx", b, ps);
                    w->byte(app::WaveTrace::kUart0Rx, b, baud, ps);
                });
            }
            cpu.onException([w](int e, bool active, uint64_t cycle) { w->exception(e, active, cycle); });
        }
        std::unique_ptr<io::Pacer> pacer;
        if (o.realtime) pacer.reset(new io::Pacer(o.realtimeWarn, stderr, "board-sim: realtime"));
        if (outside) {
            // The CPU stops at every chip event (each byte on a line): the lines and the pacing are
            // looked after once a millisecond of emulated time, which costs a few system calls.
            uint64_t nextService = 0;
            // nextService is captured by value in a mutable lambda, so the poller keeps its own
            // copy between calls. The trace is polled every time, ahead of the time check that
            // limits the rest.
            cpu.addPoller([&, nextService](core::Cpu &) mutable {
                if (wave) wave->poll();
                uint64_t now = board.chip.clock.nowPs();
                if (now < nextService) return;
                // Counted from now and not from the previous due time, so a late poll is not
                // followed by a burst of calls that try to catch up.
                nextService = now + chip::kPsPerSecond / 1000;
                if (consoleLink) consoleLink->poll();
                if (uart1Link) uart1Link->poll();
                if (pacer) pacer->pace(board.seconds());
            });
        }

        // The run-time's hooks: main's value, then _exit's code.
        bool mainReturned = false;
        int mainValue = 0;
        bool exited = false;
        int exitCode = 0;
        if (auto s = image.find("vorelMainReturned")) {
            // At these entry points r0 holds the first argument under the ARM calling convention,
            // here main's value and, in the hook below, the exit code.
            cpu.addBreakpoint(s->value, [&](core::Cpu &c) {
                mainReturned = true;
                mainValue = int(c.reg(0));
            });
        }
        // Hooks the first of the two symbols that the image has and leaves the loop, so _exit is
        // used only in images without vorelExitHook. The exited flag keeps the first code if the
        // breakpoint is reached again.
        for (const char *name : {"vorelExitHook", "_exit"}) {
            if (auto s = image.find(name)) {
                cpu.addBreakpoint(s->value, [&](core::Cpu &c) {
                    if (exited) return;
                    exited = true;
                    exitCode = int(c.reg(0));
                    c.requestStop(core::StopReason::kExit);
                });
                break;
            }
        }
        // The run-time's endless loops: reaching one is a fault, named after the exception.
        struct Trap {
            const char *symbol;
            const char *kind;
        };
        // A symbol that is absent or is not a function is skipped, so images without these
        // handlers still run. The lambda copies the strings and the address because the loop
        // variables are gone by the time it fires.
        for (Trap t : {Trap{"IntDefaultHandler", "unhandled-exception"}, Trap{"NmiSR", "nmi"},
                       Trap{"FaultISR", "hard-fault"}}) {
            auto s = image.find(t.symbol);
            if (!s || !s->function) continue;
            std::string sym = t.symbol, kind = t.kind;
            uint32_t at = s->value;
            cpu.addBreakpoint(at, [sym, kind, at](core::Cpu &c) {
                core::Fault f;
                f.kind = kind;
                f.pc = at;
                f.detail = "exception " + std::to_string(c.ipsr()) + " reached " + sym;
                c.raiseFault(std::move(f));
            });
        }

        // Probe writes.
        std::vector<Write> mainWrites;
        for (const std::string &s : o.sets) mainWrites.push_back(assignment(s, image, "--set"));
        std::vector<std::pair<uint32_t, Write>> entryWrites;
        for (auto &sa : o.setAts)
            entryWrites.push_back({functionAddress(image, sa.first), assignment(sa.second, image, "--set-at " + sa.first + ":")});
        // Checked against the memory map now; a write then cannot fail in the run.
        auto writeAll = [](core::Cpu &c, const std::vector<Write> &ws) {
            for (const Write &w : ws) c.writeMem(w.var.addr, w.bytes.data(), uint32_t(w.bytes.size()));
        };
        for (const Write &w : mainWrites) checkWritable(cpu, w);
        for (auto &ew : entryWrites) checkWritable(cpu, ew.second);
        // The writes wait for the entry of main because C start-up code initialises .data and .bss
        // before it; a value stored earlier would be overwritten. They are applied in list order,
        // so the later of two writes to one variable wins.
        if (!mainWrites.empty())
            cpu.addBreakpoint(functionAddress(image, "main"), [mainWrites, writeAll](core::Cpu &c) { writeAll(c, mainWrites); });
        // Each --set-at gets its own breakpoint and its own copy of the write, independent of this
        // loop's variables.
        for (auto &ew : entryWrites) {
            std::vector<Write> one{ew.second};
            cpu.addBreakpoint(ew.first, [one, writeAll](core::Cpu &c) { writeAll(c, one); });
        }

        // Probe samples.
        FILE *csv = openOut(o.probeCsv, "probe CSV");
        std::vector<core::VarSpec> vars;
        if (csv) {
            vars = core::parseVarList(o.probeVars, image);
            std::fputs("time_s,cycles", csv);
            // One variable may take several columns. The header and the rows both walk vars in the
            // same order, which keeps names and values aligned.
            for (auto &v : vars)
                for (auto &c : v.columns()) std::fprintf(csv, ",%s", c.c_str());
#ifdef VOREL_HAVE_SENSOR
            if (sensorPeer)
                std::fputs(",motion_s,truth_x,truth_y,truth_z,truth_vx,truth_vy,truth_vz,truth_stance", csv);
#endif
            std::fputc('\n', csv);
        }
        // Writes one CSV row. It uses csv without a test, so it may be registered only where csv
        // is known to be open, as the three places below do.
        auto sample = [&](core::Cpu &c) {
            std::fprintf(csv, "%.9f,%llu", c.machine().seconds(), (unsigned long long)c.cycles());
            for (auto &v : vars)
                for (auto &x : core::readVar(v, c)) std::fprintf(csv, ",%s", x.c_str());
#ifdef VOREL_HAVE_SENSOR
            // Every branch has to put out eight commas, one for each sensor column in the header:
            // motion time, three positions, three velocities and stance. A value that is missing
            // leaves an empty field, so later columns do not shift.
            if (sensorPeer) {
                sensor::PeerTruth t = sensorPeer->truth();
                // Empty before the motion starts, so that readers skip those rows.
                if (!t.motionStarted) std::fputs(",,,,,,,,", csv);
                else {
                    std::fprintf(csv, ",%.6f", t.motionS);
                    for (int k = 0; k < 3; ++k)
                        if (t.hasPosition) std::fprintf(csv, ",%.6f", t.position[k]);
                        else std::fputc(',', csv);
                    for (int k = 0; k < 3; ++k)
                        if (t.hasVelocity) std::fprintf(csv, ",%.6f", t.velocity[k]);
                        else std::fputc(',', csv);
                    if (t.hasStance) std::fprintf(csv, ",%d", t.stance ? 1 : 0);
                    else std::fputc(',', csv);
                }
            }
#endif
            std::fputc('\n', csv);
        };
        core::VarSpec trigger;
        int64_t lastTrigger = 0;
        double nextSample = 0;
        if (csv && !o.probeTrigger.empty()) {
            // A trigger without a type is read as a 32-bit integer: "count" becomes "count:i32".
            trigger = core::parseVar(o.probeTrigger.find(':') == std::string::npos ? o.probeTrigger + ":i32"
                                                                                     : o.probeTrigger,
                                     image);
            lastTrigger = 0;
            // Compares the value seen at this poll with the one seen at the last. Several changes
            // between two polls give one row, and since lastTrigger starts at 0, a variable that
            // is non-zero at the first poll gives a row at once.
            cpu.addPoller([&](core::Cpu &c) {
                int64_t v = core::readInt(trigger, c);
                if (v != lastTrigger) {
                    lastTrigger = v;
                    sample(c);
                }
            });
        }
        // At a function's entry the row is exact: nothing of the call has run yet, whatever the
        // timing of the image.
        if (csv && !o.probeAt.empty()) cpu.addBreakpoint(functionAddress(image, o.probeAt), sample);
        if (csv && o.probeEvery > 0) {
            cpu.addPoller([&](core::Cpu &c) {
                if (c.machine().seconds() >= nextSample) {
                    sample(c);
                    // The due time moves on by a fixed step and not from the current time, so the
                    // lateness of one row does not add to the next. With a period of 0.01 s, a row
                    // due at 0.01 and taken at 0.0103 is followed by one due at 0.02.
                    nextSample += o.probeEvery;
                }
            });
        }

        // Profile.
        struct Profiled {
            std::string key; // as given
            const core::Symbol *sym;
            int index;
        };
        std::vector<Profiled> profiled;
        for (const std::string &name : o.profile) {
            const core::Symbol &sym = profiledFunction(image, name);
            profiled.push_back({name, &sym, cpu.addProfile(sym.value)});
        }

        std::unique_ptr<gdb::CpuTarget> gdbTarget;
        std::unique_ptr<gdb::Server> gdbServer;
        if (o.gdbPort >= 0) {
            gdb::CpuTarget::Board b;
            b.exitCode = [&exitCode] { return exitCode; };
            // Pacing starts anew from the current emulated time on each resume, as it does before
            // the run, because wall time goes on while the debugger holds the CPU.
            b.resumed = [&] {
                if (pacer) pacer->start(board.seconds());
            };
            b.reset = [&] {
                board.resetModels();
#ifdef VOREL_HAVE_SENSOR
                if (sensorPeer) sensorPeer->model().resetNow(board.chip.clock.nowPs());
#endif
                // Clearing exited matters for more than the summary: the exit hook returns early
                // while it is set, so after a reset the next exit would not stop the run.
                mainReturned = exited = false;
            };
            gdbTarget.reset(new gdb::CpuTarget(cpu, std::move(b)));
            gdbServer.reset(new gdb::Server(cpu, *gdbTarget, uint16_t(o.gdbPort)));
        }
        if (pacer) pacer->start(board.seconds());
        core::StopReason why = gdbServer ? gdbServer->run(o.gdbWait) : cpu.run();
        console.flush();
        if (wave) wave->finish();
        // What the firmware sent last still goes out to whoever is attached (for up to 1 s).
        for (int i = 0; i < 100; ++i) {
            bool left = false;
            for (app::UartLink *l : {consoleLink.get(), uart1Link.get()}) {
                if (!l) continue;
                l->poll();
                // Bytes queued for an end that nobody is attached to do not count as left, so the
                // wait is not spent on a line without a reader.
                left = left || (l->endpoint().attached() && l->endpoint().queued() > 0);
            }
            if (!left) break;
            io::waitAny({}, 0.01);
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

        const auto &fault = cpu.fault();
        if (fault) {
            std::fprintf(stderr, "board-sim: fault: %s at pc %s", fault->kind.c_str(), hex32(fault->pc).c_str());
            if (fault->hasAddress) std::fprintf(stderr, ", address %s", hex32(fault->address).c_str());
            if (!fault->detail.empty()) std::fprintf(stderr, " (%s)", fault->detail.c_str());
            std::fputc('\n', stderr);
            for (auto &b : fault->backtrace) std::fprintf(stderr, "    at %s\n", b.c_str());
        }
        // Without the symbol, the word at address 0 is used: the first entry of a Cortex-M vector
        // table is the initial stack pointer.
        uint32_t stackTop = 0;
        if (auto s = image.find("__stack_top")) stackTop = s->value;
        else cpu.readMem(0, &stackTop, 4);
        // The comparison keeps the unsigned subtraction from wrapping. A top of 0x20008000 and a
        // lowest stack pointer of 0x20007e00 give 0x200, or 512 bytes.
        uint32_t stackUsed = cpu.lowestSp() < stackTop ? stackTop - cpu.lowestSp() : 0;
        double simSeconds = board.seconds();
        double mhz = wall > 0 ? double(cpu.cycles()) / wall / 1e6 : 0;
        if (!o.quiet) {
            std::fprintf(stderr, "board-sim: %s", core::stopReasonName(why));
            if (exited) std::fprintf(stderr, " (code %d)", exitCode);
            std::fprintf(stderr, " after %.6f s emulated, %llu cycles, %.3f s wall, %.0f emulated MHz",
                         simSeconds, (unsigned long long)cpu.cycles(), wall, mhz);
            if (pacer) std::fprintf(stderr, ", real time: lagged up to %.3f s", pacer->maxLagS());
            std::fputc('\n', stderr);
        }

        if (!o.summary.empty()) {
            // Built with nlohmann-json: valid by construction, a NaN or infinity written as null.
            using Json = nlohmann::ordered_json;
            Json j;
            j["image"] = o.image;
            j["stop_reason"] = core::stopReasonName(why);
            j["sim_seconds"] = simSeconds;
            j["cycles"] = cpu.cycles();
            j["instructions"] = cpu.instructions();
            j["exceptions_taken"] = cpu.exceptionsTaken();
            j["final_pc"] = image.symbolise(cpu.reg(15));
            j["main_returned"] = mainReturned ? 1 : 0;
            // Null tells a main that has not returned from one that returned 0; exit_code below
            // follows the same rule.
            j["main_value"] = mainReturned ? Json(mainValue) : Json(nullptr);
            j["exit_code"] = exited ? Json(exitCode) : Json(nullptr);
            if (fault) {
                j["fault"] = {{"kind", fault->kind},
                              {"pc", hex32(fault->pc)},
                              {"address", fault->hasAddress ? Json(hex32(fault->address)) : Json(nullptr)},
                              {"detail", fault->detail},
                              {"backtrace", fault->backtrace}};
            } else {
                j["fault"] = nullptr;
            }
            j["chip_warnings"] = Json::array();
            for (const auto &w : chipWarnings)
                j["chip_warnings"].push_back({{"what", w.what}, {"count", w.count}, {"first_s", w.firstSeconds}});
            j["uart0_bytes"] = console.bytes();
            j["uart1_tx_bytes"] = peer.txBytes();
            j["uart1_rx_bytes"] = peer.rxBytes();
            j["uart0_rx_bytes"] = consoleLink ? consoleLink->delivered() : 0;
            j["uart0_overruns"] = board.chip.uart(0).overruns();
            j["uart1_overruns"] = board.chip.uart(1).overruns();
            for (auto l : {std::make_pair("console_line", consoleLink.get()), std::make_pair("uart1_line", uart1Link.get())}) {
                if (!l.second) continue;
                io::Endpoint &e = l.second->endpoint();
                j[l.first] = {{"kind", e.kind()},
                              {"where", e.where()},
                              {"attaches", e.stats().attaches},
                              {"bytes_out", e.stats().bytesSent},
                              {"bytes_in", e.stats().bytesReceived},
                              {"dropped_out", e.stats().dropped},
                              {"left_unsent", e.queued()},
                              {"dropped_in", l.second->inDropped()}};
            }
            if (pacer)
                j["realtime"] = {{"max_lag_s", pacer->maxLagS()},
                                 {"final_lag_s", pacer->lagS()},
                                 {"lag_warnings", pacer->warnings()},
                                 {"warn_lag_s", pacer->warnLagS()},
                                 {"wall_per_emulated", simSeconds > 0 ? wall / simSeconds : 0.0}};
            if (wave) j["vcd_changes"] = wave->changes();
            j["stack_used_bytes"] = stackUsed;
            j["led_pf2_changes"] = board.pf2Changes();
            const auto &t = board.pf2Times();
            // The summary lists at most the first 1000 times, and min keeps the end iterator
            // within a shorter list. led_pf2_changes still holds the full count.
            j["led_pf2_times"] = std::vector<double>(t.begin(), t.begin() + std::min<size_t>(t.size(), 1000));
            // Stays 0 without a sensor model, and the per-packet figure below is then left out
            // instead of dividing by zero.
            uint64_t streamed = 0;
#ifdef VOREL_HAVE_SENSOR
            if (sensorPeer) {
                streamed = sensorPeer->stats().packetsStreamed;
                j["sensor"] = sensorPeer->describe();
            }
#endif
            j["stream_packets_sent"] = streamed;
            if (!profiled.empty()) {
                Json prof = Json::object();
                const Profiled *packet = nullptr;
                std::vector<const Profiled *> steps;
                for (const Profiled &p : profiled) {
                    const auto &calls = cpu.profileCalls(p.index);
                    std::vector<uint64_t> v;
                    v.reserve(calls.size());
                    for (auto &c : calls) v.push_back(c.cycles);
                    Stats st = stats(std::move(v));
                    Json f = statsJson(st);
                    if (streamed) f["cycles_per_packet"] = double(st.total) / double(streamed);
                    prof[p.key] = f;
                    // The comparison uses the symbol's name, not the key, so the packet statistics
                    // work whichever form of the name was given to --profile.
                    if (nameIs(p.sym->name, "processPkt")) packet = &p;
                    if (nameIs(p.sym->name, "runZuptUpdate") || nameIs(p.sym->name, "initializeINS")) steps.push_back(&p);
                }
                if (packet && !steps.empty()) {
                    // Each packet's foreground work: its processPkt call and the navigation step
                    // calls that begin after it and before the next processPkt call.
                    // Packets whose step is an alignment step (initializeINS) are also reported
                    // apart from those with a navigation step.
                    struct StepCall {
                        core::Cpu::ProfiledCall call;
                        bool alignment;
                    };
                    std::vector<StepCall> stepCalls;
                    for (const Profiled *p : steps) {
                        const bool alignment = nameIs(p->sym->name, "initializeINS");
                        for (auto &c : cpu.profileCalls(p->index)) stepCalls.push_back({c, alignment});
                    }
                    // The calls come from separate lists, one for each profiled step function, and
                    // the single forward pass below needs them merged in order of start.
                    std::sort(stepCalls.begin(), stepCalls.end(),
                              [](const StepCall &a, const StepCall &b) { return a.call.start < b.call.start; });
                    std::vector<core::Cpu::ProfiledCall> pkts = cpu.profileCalls(packet->index);
                    std::sort(pkts.begin(), pkts.end(),
                              [](const core::Cpu::ProfiledCall &a, const core::Cpu::ProfiledCall &b) { return a.start < b.start; });
                    std::vector<uint64_t> per, perNavigation, perAlignment;
                    size_t k = 0, withStep = 0;
                    for (size_t i = 0; i < pkts.size(); ++i) {
                        // The last packet has no successor, so its window runs to the end of the
                        // recording.
                        uint64_t end = i + 1 < pkts.size() ? pkts[i + 1].start : UINT64_MAX;
                        while (k < stepCalls.size() && stepCalls[k].call.start < pkts[i].start) ++k;
                        uint64_t sum = pkts[i].cycles;
                        bool any = false, alignment = false;
                        // k is not set back between packets, so a step call is counted for one
                        // packet at most. With packets starting at 1000 and 5000 and steps at 1800
                        // and 6000, a first packet of 300 cycles and a first step of 700 give
                        // 1000; the second step goes to the second packet.
                        for (; k < stepCalls.size() && stepCalls[k].call.start < end; ++k) {
                            sum += stepCalls[k].call.cycles;
                            any = true;
                            alignment |= stepCalls[k].alignment;
                        }
                        withStep += any;
                        per.push_back(sum);
                        // A packet without a step appears in the overall figures only. One that
                        // has both kinds of step counts as alignment, so the two groups together
                        // add up to packets_with_step.
                        if (any) (alignment ? perAlignment : perNavigation).push_back(sum);
                    }
                    Json f = statsJson(stats(std::move(per)));
                    f["packets_with_step"] = withStep;
                    prof["foreground_per_packet"] = f;
                    prof["foreground_per_packet_navigation"] = statsJson(stats(std::move(perNavigation)));
                    prof["foreground_per_packet_alignment"] = statsJson(stats(std::move(perAlignment)));
                }
                j["profile"] = prof;
            }
            // An extra that repeats a key from above replaces its value, while the three fields
            // written after this line replace an extra of the same name.
            for (auto &e : o.extras) j[e.first] = Json::parse(e.second); // checked when parsed
            // How fast the run was, not what it did: these three differ between hosts.
            j["fast_ram_stores"] = cpu.fastRamStores();
            j["wall_seconds"] = wall;
            j["emulated_mhz"] = mhz;
            FILE *out = openOut(o.summary, "summary");
            std::fputs(cli::jsonLines(j).c_str(), out);
            if (out != stdout) std::fclose(out);
        }
        // Outputs that were not asked for are null, and any that were sent to "-" are stdout; both
        // are skipped.
        for (FILE *f : {consoleFile, txLog, rxLog, eventFile, csv, vcdFile})
            if (f && f != stdout) std::fclose(f);
        return fault ? 1 : 0;
    } catch (const std::exception &e) {
        // Errors thrown during set-up, such as an image that cannot be loaded, end here as well as
        // those from the run itself.
        std::fprintf(stderr, "board-sim: %s\n", e.what());
        return 2;
    }
}
