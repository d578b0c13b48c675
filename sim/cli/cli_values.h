// CLI11 with the checks and the error format every tool of ours uses:
//   TOOL: MESSAGE
//   TOOL: see 'TOOL --help'
// on stderr and exit status 2 for any refused argument; --help on stdout and exit status 0.
#pragma once
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

namespace cli {

constexpr int kUsageExit = 2;

// The error line and the hint, then exit with kUsageExit.
[[noreturn]] inline void fail(const std::string &tool, const std::string &message) {
    std::fprintf(stderr, "%s: %s\n%s: see '%s --help'\n", tool.c_str(), message.c_str(), tool.c_str(),
                 tool.c_str());
    std::exit(kUsageExit);
}

// A number from lo to hi inclusive (or exclusive of lo when loOpen), finite. CLI11's own Range
// lets nan through and takes inf, which our run limits would read as "no limit". The validator
// has no description: the option's help text states the range in words.
inline CLI::Validator number(double lo, double hi, bool loOpen = false) {
    return CLI::Validator(
        [lo, hi, loOpen](std::string &text) -> std::string {
            char *end = nullptr;
            double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end || end == text.c_str()) return "'" + text + "' is not a number";
            if (!std::isfinite(v)) return "'" + text + "' is not a finite number";
            std::ostringstream range;
            range << std::setprecision(15) << (loOpen ? "above " : "from ") << lo << (loOpen ? " up to " : " to ") << hi;
            if (v < lo || (loOpen && v == lo) || v > hi) return text + " is out of range (" + range.str() + ")";
            return std::string();
        },
        "");
}

// A whole number from lo to hi (given as decimal text; no sign, no fraction).
inline CLI::Validator whole(unsigned long long lo, unsigned long long hi) {
    return CLI::Validator(
        [lo, hi](std::string &text) -> std::string {
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                return "'" + text + "' is not a whole number";
            errno = 0;
            unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
            if (errno == ERANGE || v < lo || v > hi)
                return text + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
            return std::string();
        },
        "");
}

// CLI11's help with one blank line between option groups (it puts two).
class Formatter : public CLI::Formatter {
public:
    std::string make_group(std::string group, bool isPositional, std::vector<const CLI::Option *> opts) const override {
        std::string s = CLI::Formatter::make_group(std::move(group), isPositional, std::move(opts));
        return isPositional ? s : s.substr(1);
    }
    std::string make_positionals(const CLI::App *app) const override {
        std::string s = CLI::Formatter::make_positionals(app);
        return s.empty() ? s : s + "\n";
    }
};

// A command line of ours: our help layout with room for the option names.
inline void setUp(CLI::App &app, std::size_t nameColumn = 30) {
    auto f = std::make_shared<Formatter>();
    f->column_width(nameColumn);
    app.formatter(f);
}

// An existing file that is not a directory, without CLI11's ":FILE" in the help.
inline CLI::Validator existingFile() {
    CLI::Validator v = CLI::ExistingFile;
    v.description("");
    return v;
}

// Parses argv into `app`: --help prints and exits 0, any other refusal goes to fail().
inline void parse(CLI::App &app, int argc, char **argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        std::exit(0);
    } catch (const CLI::CallForAllHelp &) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        std::exit(0);
    } catch (const CLI::ParseError &e) {
        fail(app.get_name(), e.what());
    }
}

} // namespace cli
