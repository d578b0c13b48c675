// board-sim's command line: every option, its checks and its help.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cycle_model.h"
#ifdef VOREL_HAVE_SENSOR
#include "sensor/peer_options.h"
#endif

namespace app {

struct Options {
    std::string image;
    double seconds = 0;     // emulated; 0: not given, no limit
    uint64_t maxCycles = 0; // 0: not given, no limit
    std::string console = "-";
#ifdef VOREL_HAVE_SENSOR
    std::string uart1 = "sensor";
    sensor::PeerOptions sensorOptions;
#else
    std::string uart1 = "none";
#endif
    double uart1RxStart = 0;
    double rtcCrystalStart = 0.05; // s from CLK32EN until the 32.768 kHz crystal runs
    std::string txLog, rxLog, eventLog;
    bool realtime = false;
    double realtimeWarn = 0.1; // s behind real time before a warning
    std::string vcd;
    std::vector<std::string> sets;                            // VAR=VALUE
    std::vector<std::pair<std::string, std::string>> setAts;  // function, VAR=VALUE
    std::string probeCsv, probeVars, probeTrigger, probeAt;
    double probeEvery = 0;
    std::string summary;
    std::vector<std::pair<std::string, std::string>> extras; // key, raw JSON
    bool quiet = false;
    bool fastRamStores = true;
    core::CycleParams cycles;
    std::vector<std::string> profile;
    int gdbPort = -1; // -1: no GDB stub
    bool gdbWait = false;
};

// Parses the command line. --help prints the help and exits 0; a refused argument prints one
// line naming it and a hint to --help on stderr and exits 2.
Options parseOptions(int argc, char **argv);

// The same one-line report and exit status 2, for a value found wrong once the image is read
// (a --set of a variable the image lacks, a --profile function it lacks).
[[noreturn]] void usageError(const std::string &message);

} // namespace app
