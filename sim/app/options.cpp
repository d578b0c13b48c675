/*
 * Turns board-sim's command line into one Options value. Each option is registered on a CLI11 app
 * and bound by reference to a field of a local Options, so a field keeps its initial value when
 * its option is absent. Checks on single values are attached to the options and run while CLI11
 * parses; rules that span several probe options are tested afterwards and reported through
 * usageError. Options must therefore all be registered before the parse call, and the fields hold
 * the user's values only after it.
 */
#include "options.h"

#include <nlohmann/json.hpp>

#include "cli/cli_values.h"
#include "endpoint.h"
#include "probe.h"

namespace app {

namespace {

// Shared by the parser and usageError, so both kinds of message carry the same program name.
const char kTool[] = "board-sim";

// Bounds of the run limits: beyond them a run is no test anyone waits for, and 1e12 s reads as
// "no limit" in practice.
constexpr double kMaxSeconds = 1e6;             // emulated, about 11.6 days
// The double literal converts exactly, since 1e15 lies below 2^53 (about 9.0e15).
constexpr unsigned long long kMaxCycles = 1e15; // 144 days at 80 MHz

// "KEY=REST" with a non-empty KEY.
CLI::Validator keyEquals(const std::string &what) {
    // CLI11 takes an empty string as accepted and any other text as the error message. The lambda
    // copies what, because the validator outlives this call.
    return CLI::Validator(
        [what](std::string &v) -> std::string {
            // Only the first '=' counts: "x=1=2" passes, and so does "x=" with an empty value,
            // while "=1" (e is 0) and "x" (no '=') are refused.
            size_t e = v.find('=');
            return e == std::string::npos || e == 0 ? "'" + v + "': expected " + what : "";
        },
        "");
}

// Tests the form of the value only; a PATH is not opened here. The accepted words and the error
// text both depend on whether the sensor model is built in, so a new peer kind has to be added to
// the test and to both messages.
std::string checkUart1(const std::string &v) {
#ifdef VOREL_HAVE_SENSOR
    if (v == "sensor") return "";
#endif
    // "file:" is 5 characters long, so the size test refuses a prefix with no path after it.
    if (v == "none" || v == "loopback" || (v.rfind("file:", 0) == 0 && v.size() > 5) || io::isEndpointSpec(v)) return "";
#ifdef VOREL_HAVE_SENSOR
    return "'" + v + "': expected sensor, none, loopback, file:PATH, pty, tcp:PORT or serial:DEVICE";
#else
    return "'" + v + "': expected none, loopback, file:PATH, pty, tcp:PORT or serial:DEVICE (built without the sensor model)";
#endif
}

// A repeatable option whose values are split at their first `sep` (checked by the caller's
// validator to have one).
// Where FUNC ends in "FUNC:VAR[:TYPE]=VALUE": the first ':' outside a C++ scope's "::", so that
// "CVOREL::init:debug0=0" names CVOREL::init.
size_t funcVarColon(const std::string &v) { return core::singleColon(v, v.find('=')); }

// Appends one (left, right) pair to dst per occurrence, in command-line order. The callback holds
// dst by reference, so dst must live until parsing is over. The option is returned so that the
// caller can chain its type name, group and the check that the split relies on; CLI11 runs checks
// before the callback.
CLI::Option *addPairs(CLI::App &app, const std::string &flag, char sep,
                      std::vector<std::pair<std::string, std::string>> &dst, const std::string &help) {
    return app
        .add_option_function<std::vector<std::string>>(
            flag,
            [&dst, sep](const std::vector<std::string> &all) {
                for (const std::string &v : all) {
                    // With ':' the split must not fall inside a "::". "CVOREL::init:debug0=0"
                    // gives c = 12 and the pair "CVOREL::init", "debug0=0". With '=' the first one
                    // splits, so "k=[1]" gives "k", "[1]".
                    size_t c = sep == ':' ? funcVarColon(v) : v.find(sep);
                    // Needs a separator to be present: with c at npos, c + 1 wraps to 0 and both
                    // halves would be the whole string.
                    dst.push_back({v.substr(0, c), v.substr(c + 1)});
                }
            },
            help)
        ->expected(1)->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

} // namespace

void usageError(const std::string &message) { cli::fail(kTool, message); }

// The local Options is declared before the app because the app's options and callbacks keep
// references into it until parsing ends.
Options parseOptions(int argc, char **argv) {
    Options o;
    CLI::App app("Runs an unmodified firmware image of the LM4F120H5QR on the emulated board.", kTool);
    cli::setUp(app, 32);
    app.footer("A run ends when the firmware calls exit, at a run limit, or on a fault.\n"
               "Exit status: 0 exit or limit, 1 fault, 2 usage or set-up error.\n"
               "The probe CSV gains the sensor model's truth (motion_s, truth_x.., truth_vx..,\n"
               "truth_stance) when UART1 is wired to it.\n"
               "A console or UART1 line nobody has attached to keeps 64 KiB of output for the first\n"
               "program to attach, then drops (counted in the summary).");
    // A name without leading dashes makes this a positional argument.
    app.add_option("IMAGE", o.image, "the firmware's ELF image")->type_name("")->required()->check(cli::existingFile());

    const std::string limits = "Run limits";
    // The stated range leaves out 0, because a zero in Options means that no limit was given. The
    // cycle limit starts at 1 for the same reason.
    app.add_option("--seconds", o.seconds, "stop after S seconds of emulated time (0 < S <= 1e6)")
        ->type_name("S")->check(cli::number(0.0, kMaxSeconds, true))->group(limits);
    app.add_option("--max-cycles", o.maxCycles, "stop after N CPU cycles (1 to 1e15)")
        ->type_name("N")->check(cli::whole(1, kMaxCycles))->group(limits);

    const std::string wiring = "Board wiring";
    app.add_option("--console", o.console,
                   "UART0 text to FILE ('-' = stdout, the default; 'none'), or a\n"
                   "terminal line: pty (a pseudo-terminal), tcp:PORT (a server on\n"
                   "127.0.0.1; 0: any free port), serial:DEVICE; its path or port\n"
                   "is printed on stderr, typed bytes reach UART0's receiver at\n"
                   "the line rate")
        ->type_name("FILE|LINE")->group(wiring);
    app.add_option("--uart1", o.uart1,
                   "UART1's far end: sensor|none|loopback|file:PATH|pty|tcp:PORT|\n"
                   "serial:DEVICE: the sensor module model (the default when built\n"
                   "with it; its options below), nothing, every byte sent comes\n"
                   "back, the bytes of PATH sent at UART1's programmed rate, or a\n"
                   "line to an outside program or device (sensor-sim, a real\n"
                   "module; a serial device follows the rate the firmware programs)")
        ->type_name("PEER")->check(CLI::Validator(checkUart1, ""))->group(wiring);
    app.add_option("--uart1-rx-start", o.uart1RxStart, "file feed: first byte not before S emulated seconds (0 to 1e6)")
        ->type_name("S")->check(cli::number(0.0, kMaxSeconds))->group(wiring);
    app.add_option("--uart1-tx-log", o.txLog, "raw bytes the firmware sent on UART1")->type_name("FILE")->group(wiring);
    app.add_option("--uart1-rx-log", o.rxLog, "raw bytes delivered to the firmware on UART1")
        ->type_name("FILE")->group(wiring);
    app.add_option("--event-log", o.eventLog, "time-stamped UART1 bytes, console lines and LED changes")
        ->type_name("FILE")->group(wiring);
    app.add_option("--rtc-crystal-start", o.rtcCrystalStart,
                   "the 32.768 kHz crystal's start-up after CLK32EN, seconds\n(0 to 1e6, default 0.05; a slow or dead crystal)")
        ->type_name("S")->check(cli::number(0.0, kMaxSeconds))->group(wiring);

    const std::string outside = "Outside world";
    app.add_flag("--realtime", o.realtime,
                 "pace emulated time to wall-clock time; the summary reports the\n"
                 "lag when the emulator could not keep up")
        ->group(outside);
    app.add_option("--realtime-warn", o.realtimeWarn,
                   "warn on stderr when falling more than S behind real time\n(0.001 to 1e6, default 0.1)")
        ->type_name("S")->check(cli::number(0.001, kMaxSeconds))->group(outside);
    app.add_option("--vcd", o.vcd,
                   "value-change dump: UART0/UART1 TX/RX line levels, PF2, one wire\n"
                   "per interrupt handler (high while it runs), emulated ns")
        ->type_name("FILE")->group(outside);

    const std::string probe = "Probe";
    // One value per occurrence, so that in "--set a=1 fw.elf" the image is not taken as a second
    // assignment; TakeAll keeps every repetition instead of a single one.
    app.add_option("--set", o.sets, "write a variable when main is entered (after RAM\ninitialisation); repeatable")
        ->type_name("VAR=VALUE")->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(keyEquals("VAR=VALUE"))->group(probe);
    addPairs(app, "--set-at", ':', o.setAts, "write it each time FUNC is entered; repeatable")
        ->type_name("FUNC:VAR=VALUE")
        ->check(CLI::Validator(
            [](std::string &v) -> std::string {
                // The '=' is looked for from the colon on. "main:x=1" has c = 4 and e = 6 and
                // passes; "main:=1" has e = 5, which is not above c + 1, so the empty VAR is
                // refused. An empty FUNC fails on c > 0. The value after '=' is not examined.
                size_t c = funcVarColon(v), e = v.find('=', c == std::string::npos ? 0 : c);
                bool ok = c != std::string::npos && c > 0 && e != std::string::npos && e > c + 1;
                return ok ? "" : "'" + v + "': expected FUNC:VAR=VALUE";
            },
            ""))
        ->group(probe);
    app.add_option("--probe-csv", o.probeCsv, "sample variables into a CSV ...")->type_name("FILE")->group(probe);
    app.add_option("--probe-vars", o.probeVars,
                   "... these (name[:TYPE[xN]], TYPE f32 f64 i32 u32 i16 u16 i8 u8)")
        ->type_name("LIST")->group(probe);
    app.add_option("--probe-trigger", o.probeTrigger, "... whenever this integer variable changes")
        ->type_name("VAR")->group(probe);
    // The lower bound is above 0, so a probeEvery of 0 after parsing can only mean that the option
    // was not given; the check at the end relies on that.
    app.add_option("--probe-every", o.probeEvery, "... or every S emulated seconds (1e-6 to 1e6)")
        ->type_name("S")->check(cli::number(1e-6, kMaxSeconds))->group(probe);
    app.add_option("--probe-at", o.probeAt, "... or at every entry of FUNC (exact whatever the timing)")
        ->type_name("FUNC")->group(probe);

    // Commas and repetition add up: "--profile a,b --profile c" yields the three entries a, b and
    // c.
    app.add_option("--profile", o.profile,
                   "cycles of every call of each function, entry to return,\n"
                   "handlers taken meanwhile left out (a handler: exception entry\n"
                   "to return); summary \"profile\": calls, median, p99, max, mean,\n"
                   "total_cycles")
        ->type_name("FUNC[,FUNC..]")->delimiter(',')->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->group("Profile");

    const std::string output = "Output";
    app.add_option("--summary-json", o.summary, "machine-readable summary of the run")->type_name("FILE")->group(output);
    addPairs(app, "--summary-extra", '=', o.extras, "add a field to the summary (the value: valid JSON); repeatable")
        ->type_name("KEY=JSON")
        ->check(keyEquals("KEY=JSON"))
        ->check(CLI::Validator(
            [](std::string &v) -> std::string {
                // Splits at the first '=', as addPairs does, so the text checked is the text
                // stored. A string needs its JSON quotes: n="a=b" passes, while n=hi and an empty
                // value are refused.
                std::string value = v.substr(v.find('=') + 1);
                // accept reports bad JSON by returning false, where parse would throw.
                return nlohmann::json::accept(value) ? "" : "'" + v + "': the value is not valid JSON";
            },
            ""))->group(output);
    app.add_flag("--quiet", o.quiet, "no end-of-run line on stderr (faults are always reported)")->group(output);

    const std::string debug = "Debugging";
    // The option pointer is kept for --gdb-wait, which CLI11 refuses without --gdb. Port 0 is a
    // real request here, which is why the field uses -1 for no stub.
    auto *gdbPort = app.add_option("--gdb", o.gdbPort, "GDB remote stub on 127.0.0.1:PORT (0: a free port, printed)")
                        ->type_name("PORT")->check(cli::whole(0, 65535))->group(debug);
    app.add_flag("--gdb-wait", o.gdbWait, "hold the core at the reset vector until the debugger resumes it")
        ->needs(gdbPort)->group(debug);

    const std::string cycles = "Cycle model";
    // Bound straight to the cycle model's parameters, whose own initial values stand when the
    // option is absent; the defaults quoted in this help and the next are plain text and must be
    // kept in step with them.
    app.add_option("--branch-refill", o.cycles.branchRefill,
                   "pipeline refill after a taken branch, 0 to 3 cycles (default 1)")
        ->type_name("P")->check(cli::whole(0, 3))->group(cycles);
    app.add_option("--flash-penalty", o.cycles.flashPenalty,
                   "flash wait states per literal load and per branch that misses the\n"
                   "prefetch buffer, 0 to 10 (default 1: the part at 80 MHz)")
        ->type_name("N")->check(cli::whole(0, 10))->group(cycles);
    // The flag is negative and the field positive, so a callback clears the field instead of
    // binding it; --no-fast-ram-stores works the same way.
    app.add_flag_callback("--no-prefetch", [&o] { o.cycles.prefetch = false; },
                          "every taken branch in flash waits for its line (no prefetch buffer)")
        ->group(cycles);

    app.add_flag_callback("--no-fast-ram-stores", [&o] { o.fastRamStores = false; },
                          "leave every store to SRAM on Unicorn 2.0.1's slow path (same\n"
                          "results, several times slower; for comparison)")
        ->group("Emulator");

#ifdef VOREL_HAVE_SENSOR
    sensor::addPeerOptions(app, o.sensorOptions, "Sensor module and motion (UART1 = sensor)");
#endif

    cli::parse(app, argc, argv);

    // These rules join several options, so no single value's check can express them. Only
    // --probe-csv sets them off.
    if (!o.probeCsv.empty() && o.probeVars.empty()) usageError("--probe-csv needs --probe-vars");
    // At least one sampling condition must be present; giving more than one is not refused here.
    if (!o.probeCsv.empty() && o.probeTrigger.empty() && o.probeEvery <= 0 && o.probeAt.empty())
        usageError("--probe-csv needs --probe-trigger, --probe-every or --probe-at");
    return o;
}

} // namespace app
