// board-sim: runs an unmodified firmware image of the LM4F120H5QR on the emulated board.
//
//   board-sim IMAGE.elf [options]
//
// See usage() for the options. Exit status: 0 when the run ended by exit or a limit, 1 when it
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
#include "probe.h"
#ifdef VOREL_HAVE_SENSOR
#include "sensor/board_peer.h"
#include "sensor/peer_options.h"
#endif

namespace {

const char kUsage[] =
    "usage: board-sim IMAGE.elf [options]\n"
    "Run limits (a run also ends when the firmware calls exit, or on a fault):\n"
    "  --seconds S              stop after S seconds of emulated time\n"
    "  --max-cycles N           stop after N CPU cycles\n"
    "Board wiring:\n"
    "  --console FILE           UART0 text to FILE ('-' = stdout, the default; 'none')\n"
    "  --uart1 sensor|none|loopback|file:PATH\n"
    "                           UART1's far end: the sensor module model (the default when built\n"
    "                           with it; its options below), nothing, every byte sent comes back,\n"
    "                           or the bytes of PATH sent at UART1's programmed rate\n"
    "  --uart1-rx-start S       file feed: first byte not before S emulated seconds\n"
    "  --uart1-tx-log FILE      raw bytes the firmware sent on UART1\n"
    "  --uart1-rx-log FILE      raw bytes delivered to the firmware on UART1\n"
    "  --event-log FILE         time-stamped UART1 bytes, console lines and LED changes\n"
    "Probe:\n"
    "  --set VAR=VALUE          write a variable when main is entered (after RAM initialisation)\n"
    "  --set-at FUNC:VAR=VALUE  write it each time FUNC is entered\n"
    "  --probe-csv FILE         sample variables into a CSV ...\n"
    "  --probe-vars LIST        ... these (name[:TYPE[xN]], TYPE f32 f64 i32 u32 i16 u16 i8 u8)\n"
    "  --probe-trigger VAR      ... whenever this integer variable changes\n"
    "  --probe-every S          ... or every S emulated seconds\n"
    "Profile:\n"
    "  --profile FUNC[,FUNC..]  cycles of every call of each function, entry to return, handlers\n"
    "                           taken meanwhile left out (a handler: exception entry to return);\n"
    "                           summary \"profile\": calls, median, p99, max, mean, total_cycles\n"
    "Output:\n"
    "  --summary-json FILE      machine-readable summary of the run\n"
    "  --summary-extra KEY=JSON add a field to the summary (value is raw JSON)\n"
    "  --quiet                  no end-of-run line on stderr (faults are always reported)\n"
    "Cycle model:\n"
    "  --branch-refill P        pipeline refill after a taken branch (default 1)\n"
    "  --flash-penalty N        extra cycles per taken branch and literal load (default 0)\n"
    "The probe CSV gains the sensor model's truth (motion_s, truth_x.., truth_vx.., truth_stance)\n"
    "when UART1 is wired to it.\n";

struct Options {
    std::string image;
    double seconds = 0;
    uint64_t maxCycles = 0;
    std::string console = "-";
#ifdef VOREL_HAVE_SENSOR
    std::string uart1 = "sensor";
    sensor::PeerOptions sensorOptions;
#else
    std::string uart1 = "none";
#endif
    double uart1RxStart = 0;
    std::string txLog, rxLog, eventLog;
    std::vector<std::string> sets;
    std::vector<std::pair<std::string, std::string>> setAts; // function, VAR=VALUE
    std::string probeCsv, probeVars, probeTrigger;
    double probeEvery = 0;
    std::string summary;
    std::vector<std::pair<std::string, std::string>> extras;
    bool quiet = false;
    core::CycleParams cycles;
    std::vector<std::string> profile;
};

[[noreturn]] void usageError(const std::string &msg) {
    std::fprintf(stderr, "board-sim: %s\n%s", msg.c_str(), kUsage);
    std::exit(2);
}

double number(const std::string &opt, const char *s) {
    char *end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || *end || !(v >= 0)) usageError("bad value for " + opt + ": " + s);
    return v;
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto val = [&]() -> std::string {
            if (i + 1 >= argc) usageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
#ifdef VOREL_HAVE_SENSOR
            std::fputs("Sensor module (UART1 = sensor):\n", stdout);
            std::fputs(sensor::peerOptionsHelp(), stdout);
#endif
            std::exit(0);
        } else if (a == "--seconds") o.seconds = number(a, val().c_str());
        else if (a == "--max-cycles") o.maxCycles = uint64_t(number(a, val().c_str()));
        else if (a == "--console") o.console = val();
        else if (a == "--uart1") o.uart1 = val();
        else if (a == "--uart1-rx-start") o.uart1RxStart = number(a, val().c_str());
        else if (a == "--uart1-tx-log") o.txLog = val();
        else if (a == "--uart1-rx-log") o.rxLog = val();
        else if (a == "--event-log") o.eventLog = val();
        else if (a == "--set") o.sets.push_back(val());
        else if (a == "--set-at") {
            std::string v = val();
            size_t c = v.find(':');
            if (c == std::string::npos || c == 0) usageError("--set-at wants FUNC:VAR=VALUE");
            o.setAts.push_back({v.substr(0, c), v.substr(c + 1)});
        } else if (a == "--probe-csv") o.probeCsv = val();
        else if (a == "--probe-vars") o.probeVars = val();
        else if (a == "--probe-trigger") o.probeTrigger = val();
        else if (a == "--probe-every") o.probeEvery = number(a, val().c_str());
        else if (a == "--summary-json") o.summary = val();
        else if (a == "--summary-extra") {
            std::string v = val();
            size_t e = v.find('=');
            if (e == std::string::npos || e == 0) usageError("--summary-extra wants KEY=JSON");
            o.extras.push_back({v.substr(0, e), v.substr(e + 1)});
        } else if (a == "--profile") {
            std::stringstream ss(val());
            std::string name;
            while (std::getline(ss, name, ','))
                if (!name.empty()) o.profile.push_back(name);
        } else if (a == "--quiet") o.quiet = true;
        else if (a == "--branch-refill") o.cycles.branchRefill = uint32_t(number(a, val().c_str()));
        else if (a == "--flash-penalty") o.cycles.flashPenalty = uint32_t(number(a, val().c_str()));
#ifdef VOREL_HAVE_SENSOR
        else if (sensor::isPeerOption(a)) {
            std::string err;
            std::string v = val();
            if (!sensor::parsePeerOption(a, v, o.sensorOptions, err)) usageError(err.empty() ? "bad " + a : err);
        }
#endif
        else if (!a.empty() && a[0] == '-') usageError("unknown option " + a);
        else if (o.image.empty()) o.image = a;
        else usageError("more than one image: " + a);
    }
    if (o.image.empty()) usageError("no image given");
    if (!o.probeCsv.empty() && o.probeVars.empty()) usageError("--probe-csv needs --probe-vars");
    if (!o.probeCsv.empty() && o.probeTrigger.empty() && o.probeEvery <= 0)
        usageError("--probe-csv needs --probe-trigger or --probe-every");
    return o;
}

FILE *openOut(const std::string &path, const char *what) {
    if (path.empty()) return nullptr;
    if (path == "-") return stdout;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) usageError(std::string("cannot write ") + what + " " + path);
    return f;
}

std::string jsonString(const std::string &s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += char(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += char(c);
        }
    }
    return o + "\"";
}

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// VAR=VALUE -> (spec, value)
std::pair<core::VarSpec, std::string> assignment(const std::string &text, const core::ElfImage &img) {
    size_t e = text.find('=');
    if (e == std::string::npos || e == 0) usageError("expected VAR=VALUE, got '" + text + "'");
    return {core::parseVar(text.substr(0, e), img), text.substr(e + 1)};
}

uint32_t functionAddress(const core::ElfImage &img, const std::string &name) {
    auto s = img.find(name);
    if (!s || !s->function) usageError("no function '" + name + "' in " + img.path());
    return s->value;
}

// A function by its demangled name ("CVOREL::processPkt"), link name, or name without the
// class ("processPkt") when that is unambiguous.
const core::Symbol &profiledFunction(const core::ElfImage &img, const std::string &name) {
    if (auto s = img.find(name))
        if (s->function)
            for (const core::Symbol &t : img.symbols())
                if (t.function && t.value == s->value && (t.name == name || t.linkName == name)) return t;
    const core::Symbol *found = nullptr;
    std::string tail = "::" + name;
    for (const core::Symbol &t : img.symbols()) {
        if (!t.function || t.name.size() < tail.size()) continue;
        if (t.name.compare(t.name.size() - tail.size(), tail.size(), tail) != 0) continue;
        if (found && found->value != t.value) usageError("--profile: '" + name + "' is ambiguous");
        found = &t;
    }
    if (!found) usageError("--profile: no function '" + name + "' in " + img.path());
    return *found;
}

bool nameIs(const std::string &full, const char *plain) {
    std::string p = plain, tail = "::" + p;
    return full == p || (full.size() > tail.size() && full.compare(full.size() - tail.size(), tail.size(), tail) == 0);
}

struct Stats {
    size_t calls = 0;
    double median = 0, mean = 0;
    uint64_t p99 = 0, max = 0, total = 0;
};

Stats stats(std::vector<uint64_t> v) {
    Stats s;
    s.calls = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    for (uint64_t x : v) s.total += x;
    size_t n = v.size();
    s.median = (double(v[(n - 1) / 2]) + double(v[n / 2])) / 2;
    s.p99 = v[size_t(std::ceil(0.99 * double(n))) - 1]; // nearest rank
    s.max = v.back();
    s.mean = double(s.total) / double(n);
    return s;
}

std::string statsJson(const Stats &s) {
    char b[256];
    std::snprintf(b, sizeof b, "\"calls\": %zu, \"median\": %.1f, \"p99\": %llu, \"max\": %llu, \"mean\": %.1f, \"total_cycles\": %llu",
                  s.calls, s.median, (unsigned long long)s.p99, (unsigned long long)s.max, s.mean,
                  (unsigned long long)s.total);
    return b;
}

} // namespace

int main(int argc, char **argv) {
    Options o = parse(argc, argv);
    auto wallStart = std::chrono::steady_clock::now();
    try {
        core::ElfImage image(o.image);
        app::Board board;

        FILE *consoleFile = o.console == "none" ? nullptr : openOut(o.console, "console");
        FILE *txLog = openOut(o.txLog, "UART1 TX log");
        FILE *rxLog = openOut(o.rxLog, "UART1 RX log");
        FILE *eventFile = openOut(o.eventLog, "event log");
        std::unique_ptr<app::EventLog> events;
        if (eventFile) events.reset(new app::EventLog(eventFile));

        app::Console console(consoleFile, events.get());
        board.chip.uart(0).setPeer(&console);

        app::Uart1Peer::Mode mode = app::Uart1Peer::kNone;
        std::vector<uint8_t> feed;
        if (o.uart1 == "loopback") mode = app::Uart1Peer::kLoopback;
        else if (o.uart1.rfind("file:", 0) == 0) {
            mode = app::Uart1Peer::kFile;
            std::ifstream in(o.uart1.substr(5), std::ios::binary);
            if (!in) usageError("cannot read " + o.uart1.substr(5));
            feed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (o.uart1 != "none" && o.uart1 != "sensor") usageError("unknown --uart1 peer " + o.uart1);
        app::Uart1Peer peer(board.chip, mode, std::move(feed),
                            uint64_t(o.uart1RxStart * double(chip::kPsPerSecond)));
        peer.setLogs(txLog, rxLog, events.get());
        board.chip.uart(1).setPeer(&peer);
        board.chip.attach(&peer);
        board.traceLeds(events.get());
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
            sensorPeer->model().setLineOut([&peer, &u1, &board](uint8_t byte, double baud) {
                peer.received(byte, board.chip.clock.nowPs());
                u1.lineReceive(byte, baud);
            });
        }
#endif

        core::CpuOptions copt;
        copt.cycles = o.cycles;
        copt.maxCycles = o.maxCycles;
        copt.maxSeconds = o.seconds;
        // Sampling on a trigger looks at the variable at least every 100 us (at 80 MHz).
        if (!o.probeCsv.empty()) copt.pollCycles = 8000;
        core::Cpu cpu(board, image, copt);
        board.chip.bus.onFault = [&cpu](uint32_t addr, bool isWrite, const std::string &what) {
            cpu.busFault(addr, isWrite, what);
        };

        // The run-time's hooks: main's value, then _exit's code.
        bool mainReturned = false;
        int mainValue = 0;
        bool exited = false;
        int exitCode = 0;
        if (auto s = image.find("vorelMainReturned")) {
            cpu.addBreakpoint(s->value, [&](core::Cpu &c) {
                mainReturned = true;
                mainValue = int(c.reg(0));
            });
        }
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
        if (!o.sets.empty()) {
            std::vector<std::pair<core::VarSpec, std::string>> writes;
            for (const std::string &s : o.sets) writes.push_back(assignment(s, image));
            cpu.addBreakpoint(functionAddress(image, "main"), [writes](core::Cpu &c) {
                for (auto &w : writes) core::writeVar(w.first, w.second, c);
            });
        }
        for (auto &sa : o.setAts) {
            auto w = assignment(sa.second, image);
            cpu.addBreakpoint(functionAddress(image, sa.first),
                              [w](core::Cpu &c) { core::writeVar(w.first, w.second, c); });
        }

        // Probe samples.
        FILE *csv = openOut(o.probeCsv, "probe CSV");
        std::vector<core::VarSpec> vars;
        if (csv) {
            vars = core::parseVarList(o.probeVars, image);
            std::fputs("time_s,cycles", csv);
            for (auto &v : vars)
                for (auto &c : v.columns()) std::fprintf(csv, ",%s", c.c_str());
#ifdef VOREL_HAVE_SENSOR
            if (sensorPeer)
                std::fputs(",motion_s,truth_x,truth_y,truth_z,truth_vx,truth_vy,truth_vz,truth_stance", csv);
#endif
            std::fputc('\n', csv);
        }
        auto sample = [&](core::Cpu &c) {
            std::fprintf(csv, "%.9f,%llu", c.machine().seconds(), (unsigned long long)c.cycles());
            for (auto &v : vars)
                for (auto &x : core::readVar(v, c)) std::fprintf(csv, ",%s", x.c_str());
#ifdef VOREL_HAVE_SENSOR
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
            trigger = core::parseVar(o.probeTrigger.find(':') == std::string::npos ? o.probeTrigger + ":i32"
                                                                                     : o.probeTrigger,
                                     image);
            lastTrigger = 0;
            cpu.addPoller([&](core::Cpu &c) {
                int64_t v = core::readInt(trigger, c);
                if (v != lastTrigger) {
                    lastTrigger = v;
                    sample(c);
                }
            });
        }
        if (csv && o.probeEvery > 0) {
            cpu.addPoller([&](core::Cpu &c) {
                if (c.machine().seconds() >= nextSample) {
                    sample(c);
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

        core::StopReason why = cpu.run();
        console.flush();
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

        const auto &fault = cpu.fault();
        if (fault) {
            std::fprintf(stderr, "board-sim: fault: %s at pc %s", fault->kind.c_str(), hex32(fault->pc).c_str());
            if (fault->hasAddress) std::fprintf(stderr, ", address %s", hex32(fault->address).c_str());
            if (!fault->detail.empty()) std::fprintf(stderr, " (%s)", fault->detail.c_str());
            std::fputc('\n', stderr);
            for (auto &b : fault->backtrace) std::fprintf(stderr, "    at %s\n", b.c_str());
        }
        uint32_t stackTop = 0;
        if (auto s = image.find("__stack_top")) stackTop = s->value;
        else cpu.readMem(0, &stackTop, 4);
        uint32_t stackUsed = cpu.lowestSp() < stackTop ? stackTop - cpu.lowestSp() : 0;
        double simSeconds = board.seconds();
        double mhz = wall > 0 ? double(cpu.cycles()) / wall / 1e6 : 0;
        if (!o.quiet) {
            std::fprintf(stderr, "board-sim: %s", core::stopReasonName(why));
            if (exited) std::fprintf(stderr, " (code %d)", exitCode);
            std::fprintf(stderr, " after %.6f s emulated, %llu cycles, %.3f s wall, %.0f emulated MHz\n",
                         simSeconds, (unsigned long long)cpu.cycles(), wall, mhz);
        }

        if (!o.summary.empty()) {
            FILE *j = openOut(o.summary, "summary");
            std::fprintf(j, "{\n");
            std::fprintf(j, "  \"image\": %s,\n", jsonString(o.image).c_str());
            std::fprintf(j, "  \"stop_reason\": \"%s\",\n", core::stopReasonName(why));
            std::fprintf(j, "  \"sim_seconds\": %.9f,\n", simSeconds);
            std::fprintf(j, "  \"cycles\": %llu,\n", (unsigned long long)cpu.cycles());
            std::fprintf(j, "  \"instructions\": %llu,\n", (unsigned long long)cpu.instructions());
            std::fprintf(j, "  \"exceptions_taken\": %llu,\n", (unsigned long long)cpu.exceptionsTaken());
            std::fprintf(j, "  \"final_pc\": %s,\n", jsonString(image.symbolise(cpu.reg(15))).c_str());
            std::fprintf(j, "  \"main_returned\": %d,\n", mainReturned ? 1 : 0);
            if (mainReturned) std::fprintf(j, "  \"main_value\": %d,\n", mainValue);
            else std::fprintf(j, "  \"main_value\": null,\n");
            if (exited) std::fprintf(j, "  \"exit_code\": %d,\n", exitCode);
            else std::fprintf(j, "  \"exit_code\": null,\n");
            if (fault) {
                std::fprintf(j, "  \"fault\": {\"kind\": %s, \"pc\": \"%s\", \"address\": %s, \"detail\": %s, \"backtrace\": [",
                             jsonString(fault->kind).c_str(), hex32(fault->pc).c_str(),
                             fault->hasAddress ? ("\"" + hex32(fault->address) + "\"").c_str() : "null",
                             jsonString(fault->detail).c_str());
                for (size_t i = 0; i < fault->backtrace.size(); ++i)
                    std::fprintf(j, "%s%s", i ? ", " : "", jsonString(fault->backtrace[i]).c_str());
                std::fprintf(j, "]},\n");
            } else {
                std::fprintf(j, "  \"fault\": null,\n");
            }
            std::fprintf(j, "  \"uart0_bytes\": %llu,\n", (unsigned long long)console.bytes());
            std::fprintf(j, "  \"uart1_tx_bytes\": %llu,\n", (unsigned long long)peer.txBytes());
            std::fprintf(j, "  \"uart1_rx_bytes\": %llu,\n", (unsigned long long)peer.rxBytes());
            std::fprintf(j, "  \"stack_used_bytes\": %u,\n", stackUsed);
            std::fprintf(j, "  \"led_pf2_changes\": %llu,\n", (unsigned long long)board.pf2Changes());
            std::fprintf(j, "  \"led_pf2_times\": [");
            const auto &t = board.pf2Times();
            for (size_t i = 0; i < t.size() && i < 1000; ++i) std::fprintf(j, "%s%.6f", i ? ", " : "", t[i]);
            std::fprintf(j, "],\n");
            uint64_t streamed = 0;
#ifdef VOREL_HAVE_SENSOR
            if (sensorPeer) {
                streamed = sensorPeer->stats().packetsStreamed;
                std::fprintf(j, "  \"sensor\": %s,\n", jsonString(sensorPeer->describe()).c_str());
            }
#endif
            std::fprintf(j, "  \"stream_packets_sent\": %llu,\n", (unsigned long long)streamed);
            if (!profiled.empty()) {
                std::fprintf(j, "  \"profile\": {");
                const Profiled *packet = nullptr;
                std::vector<const Profiled *> steps;
                for (size_t i = 0; i < profiled.size(); ++i) {
                    const Profiled &p = profiled[i];
                    const auto &calls = cpu.profileCalls(p.index);
                    std::vector<uint64_t> v;
                    v.reserve(calls.size());
                    for (auto &c : calls) v.push_back(c.cycles);
                    Stats st = stats(std::move(v));
                    std::fprintf(j, "%s\n    %s: {%s", i ? "," : "", jsonString(p.key).c_str(), statsJson(st).c_str());
                    if (streamed)
                        std::fprintf(j, ", \"cycles_per_packet\": %.1f", double(st.total) / double(streamed));
                    std::fprintf(j, "}");
                    if (nameIs(p.sym->name, "processPkt")) packet = &p;
                    if (nameIs(p.sym->name, "runZuptUpdate") || nameIs(p.sym->name, "initializeINS")) steps.push_back(&p);
                }
                if (packet && !steps.empty()) {
                    // Each packet's foreground work: its processPkt call and the navigation step
                    // calls that begin after it and before the next processPkt call.
                    std::vector<core::Cpu::ProfiledCall> stepCalls;
                    for (const Profiled *p : steps)
                        for (auto &c : cpu.profileCalls(p->index)) stepCalls.push_back(c);
                    std::sort(stepCalls.begin(), stepCalls.end(),
                              [](const core::Cpu::ProfiledCall &a, const core::Cpu::ProfiledCall &b) { return a.start < b.start; });
                    std::vector<core::Cpu::ProfiledCall> pkts = cpu.profileCalls(packet->index);
                    std::sort(pkts.begin(), pkts.end(),
                              [](const core::Cpu::ProfiledCall &a, const core::Cpu::ProfiledCall &b) { return a.start < b.start; });
                    std::vector<uint64_t> per;
                    size_t k = 0, withStep = 0;
                    for (size_t i = 0; i < pkts.size(); ++i) {
                        uint64_t end = i + 1 < pkts.size() ? pkts[i + 1].start : UINT64_MAX;
                        while (k < stepCalls.size() && stepCalls[k].start < pkts[i].start) ++k;
                        uint64_t sum = pkts[i].cycles;
                        bool any = false;
                        for (; k < stepCalls.size() && stepCalls[k].start < end; ++k) {
                            sum += stepCalls[k].cycles;
                            any = true;
                        }
                        withStep += any;
                        per.push_back(sum);
                    }
                    Stats st = stats(std::move(per));
                    std::fprintf(j, ",\n    \"foreground_per_packet\": {%s, \"packets_with_step\": %zu}", statsJson(st).c_str(),
                                 withStep);
                }
                std::fprintf(j, "\n  },\n");
            }
            for (auto &e : o.extras) std::fprintf(j, "  %s: %s,\n", jsonString(e.first).c_str(), e.second.c_str());
            std::fprintf(j, "  \"wall_seconds\": %.6f,\n", wall);
            std::fprintf(j, "  \"emulated_mhz\": %.3f\n", mhz);
            std::fprintf(j, "}\n");
            if (j != stdout) std::fclose(j);
        }
        for (FILE *f : {consoleFile, txLog, rxLog, eventFile, csv})
            if (f && f != stdout) std::fclose(f);
        return fault ? 1 : 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "board-sim: %s\n", e.what());
        return 2;
    }
}
