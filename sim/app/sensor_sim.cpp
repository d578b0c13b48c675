// sensor-sim: the inertial sensor module model on its own, on a line to another program or a
// board: a pseudo-terminal, TCP on 127.0.0.1, or a serial device. Its time is wall-clock time
// since it started, so the far end must run in real time (board-sim --realtime, a real board).
//
//   sensor-sim --pty [options]              prints the pseudo-terminal's path on stderr
//   sensor-sim --tcp PORT [options]         connects to a board-sim --uart1 tcp:PORT
//   sensor-sim --listen PORT [options]      waits for a client on 127.0.0.1:PORT
//   sensor-sim --serial DEVICE [options]    a real serial port (--sensor-baud sets its rate)
//
// Exit status: 0 at the time limit, a signal, or when the far end hung up; 2 for a usage error.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_values.h"
#include "cli/json_lines.h"
#include "endpoint.h"
#include "sensor/peer_options.h"

namespace {

const char kTool[] = "sensor-sim";

std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

[[noreturn]] void usageError(const std::string &msg) { cli::fail(kTool, msg); }

FILE *openOut(const std::string &path) {
    if (path.empty()) return nullptr;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) usageError("cannot write " + path);
    return f;
}


} // namespace

int main(int argc, char **argv) {
    std::string summary, txPath, rxPath, serial;
    bool pty = false, stay = false, quiet = false;
    int tcp = -1, listen = -1;
    double seconds = 0;
    sensor::PeerOptions opts;

    CLI::App app("The sensor module model on a line to the outside world, in real time (its clock is\n"
                 "the wall clock: the far end must run in real time too).",
                 kTool);
    cli::setUp(app, 30);
    app.footer("While nobody is attached the module keeps up to 64 KiB of output, then drops\n"
               "(counted in the summary). Exit status: 0 at the time limit, on SIGINT/SIGTERM or\n"
               "when the far end hung up; 2 for a usage error.");
    const std::string lineGroup = "Line (exactly one)";
    auto *oPty = app.add_flag("--pty", pty, "a pseudo-terminal (its path is printed on stderr)")->group(lineGroup);
    auto *oTcp = app.add_option("--tcp", tcp, "connect to 127.0.0.1:PORT (board-sim --uart1 tcp:PORT),\nretrying until it answers")
                     ->type_name("PORT")->check(cli::whole(1, 65535))->group(lineGroup);
    auto *oListen = app.add_option("--listen", listen, "serve one client on 127.0.0.1:PORT (0: any free port)")
                        ->type_name("PORT")->check(cli::whole(0, 65535))->group(lineGroup);
    auto *oSerial = app.add_option("--serial", serial, "a serial device, set to --sensor-baud")->type_name("DEVICE")->group(lineGroup);
    app.add_option("--seconds", seconds, "stop after S seconds (default: until the far end hangs up)")
        ->type_name("S")->check(cli::number(0.0, 1e6, true))->group("Run");
    app.add_flag("--stay", stay, "keep running when the far end hangs up (wait for the next)")->group("Run");
    app.add_option("--summary-json", summary, "what was sent and received, when the run ends")->type_name("FILE")->group("Run");
    app.add_option("--tx-log", txPath, "raw bytes the module sent")->type_name("FILE")->group("Run");
    app.add_option("--rx-log", rxPath, "raw bytes the module received")->type_name("FILE")->group("Run");
    app.add_flag("--quiet", quiet, "no notes and no end-of-run line on stderr")->group("Run");
    sensor::addPeerOptions(app, opts, "Sensor module and motion");
    cli::parse(app, argc, argv);

    std::string line;
    int given = int(oPty->count() > 0) + int(oTcp->count() > 0) + int(oListen->count() > 0) + int(oSerial->count() > 0);
    if (given != 1) usageError("give exactly one line: --pty, --tcp PORT, --listen PORT or --serial DEVICE");
    if (pty) line = "pty";
    else if (tcp >= 0) line = "connect:" + std::to_string(tcp);
    else if (listen >= 0) line = "tcp:" + std::to_string(listen);
    else line = "serial:" + serial;

    std::string err;
    auto model = sensor::buildSensorModel(opts, err);
    if (!model) usageError(err);
    auto ep = io::openEndpoint(line, "sensor-sim: line", quiet ? nullptr : stderr, err);
    if (!ep) usageError(err);
    ep->setBaud(opts.baud);
    std::fprintf(stderr, "sensor-sim: sensor on %s (%s)\n", ep->where().c_str(), ep->kind());
    std::fflush(stderr);
    FILE *txLog = openOut(txPath), *rxLog = openOut(rxPath);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    auto t0 = std::chrono::steady_clock::now();
    auto nowPs = [&t0] {
        return uint64_t(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 1e12);
    };
    model->setLineOut([&](uint8_t b, double) {
        ep->send(&b, 1);
        if (txLog) std::fputc(b, txLog);
    });
    const double ownBaud = model->params().baud;
    const uint64_t limitPs = seconds > 0 ? uint64_t(seconds * 1e12) : UINT64_MAX;
    std::vector<uint8_t> in;
    bool everAttached = false;
    const char *why = "signal";
    while (!g_stop) {
        uint64_t now = nowPs();
        if (now >= limitPs) {
            why = "time-limit";
            break;
        }
        in.clear();
        ep->service(in);
        if (ep->attached()) everAttached = true;
        else if (everAttached && !stay) {
            why = "hang-up";
            break;
        }
        // Bytes come off the line decoded already: they were sent at the module's own rate.
        for (uint8_t b : in) {
            model->receive(b, ownBaud, now);
            if (rxLog) std::fputc(b, rxLog);
        }
        model->advanceTo(now);
        in.clear();
        ep->service(in); // out with what fell due; anything read is taken next time round
        for (uint8_t b : in) {
            model->receive(b, ownBaud, now);
            if (rxLog) std::fputc(b, rxLog);
        }
        uint64_t next = model->nextEventPs();
        double wait = next == sensor::kNoEvent ? 0.05 : double(next - std::min(next, nowPs())) / 1e12;
        // Bytes due within 0.2 ms go out together: a packet leaves in one or two writes.
        wait = std::max(0.0002, std::min(wait, 0.05));
        io::waitAny({ep.get()}, wait);
    }
    double wall = double(nowPs()) / 1e12;
    const sensor::SensorStats &st = model->stats();
    if (!quiet)
        std::fprintf(stderr, "sensor-sim: %s after %.3f s: %llu packets streamed, %llu bytes sent, %llu received\n", why,
                     wall, (unsigned long long)st.packetsStreamed, (unsigned long long)ep->stats().bytesSent,
                     (unsigned long long)ep->stats().bytesReceived);
    if (!summary.empty()) {
        // Built with nlohmann-json: valid by construction.
        nlohmann::ordered_json j;
        j["stop_reason"] = why;
        j["wall_seconds"] = wall;
        j["sensor"] = sensor::describePeer(opts, *model);
        j["line"] = {{"kind", ep->kind()},
                     {"where", ep->where()},
                     {"attaches", ep->stats().attaches},
                     {"dropped_out", ep->stats().dropped}};
        j["bytes_sent"] = ep->stats().bytesSent;
        j["bytes_received"] = ep->stats().bytesReceived;
        j["commands_parsed"] = st.commandsParsed;
        j["bad_commands"] = st.badCommands();
        j["bad_checksums"] = st.badChecksums;
        j["malformed"] = st.malformed;
        j["refused"] = st.refused;
        j["stray_bytes"] = st.strayBytes;
        j["stream_packets_sent"] = st.packetsStreamed;
        j["stream_packets_dropped"] = st.packetsDropped;
        FILE *out = openOut(summary);
        std::fputs(cli::jsonLines(j).c_str(), out);
        std::fclose(out);
    }
    for (FILE *f : {txLog, rxLog})
        if (f) std::fclose(f);
    return 0;
}
