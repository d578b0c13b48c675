// An ARM ELF executable as a debugger sees it: the loadable segments (placed at their load
// addresses, as a flash programmer writes them) and the symbol table, for breakpoints by name,
// variable access and symbolised backtraces.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core {

// A symbol's name as people write it: demangled, without a function's parameter list.
// "_Z4initv" -> "init", "_ZN5CUART4openEv" -> "CUART::open",
// "_ZN12_GLOBAL__N_16rxHeadE" -> "(anonymous namespace)::rxHead"; C names unchanged.
std::string plainName(const char *link);

struct Symbol {
    std::string name;      // as demangled, without the parameter list ("init", "CUART::open")
    std::string linkName;  // as in the symbol table ("_Z4initv")
    uint32_t value = 0; // Thumb functions: bit 0 cleared
    uint32_t size = 0;
    bool function = false;
    bool object = false;
    bool weak = false;
};

struct Segment {
    uint32_t loadAddr = 0;         // physical (load) address
    std::vector<uint8_t> bytes;    // file contents; memory beyond them is zero
    uint32_t memSize = 0;
};

class ElfImage {
public:
    // Throws std::runtime_error with a readable message if the file is not a 32-bit ARM ELF.
    explicit ElfImage(const std::string &path);
    // An image assembled in memory (tests).
    ElfImage(std::string name, std::vector<Segment> segments, std::vector<Symbol> symbols);

    const std::string &path() const { return path_; }
    uint32_t entry() const { return entry_; }
    const std::vector<Segment> &segments() const { return segments_; }
    const std::vector<Symbol> &symbols() const { return symbols_; }

    std::optional<Symbol> find(const std::string &name) const;
    // Function (or, failing that, object) containing `addr`: "name+0xoff", or "0x........".
    std::string symbolise(uint32_t addr) const;
    const Symbol *functionAt(uint32_t addr) const;
    bool inCode(uint32_t addr) const; // inside some function symbol

private:
    void indexFunctions();
    std::string path_;
    uint32_t entry_ = 0;
    std::vector<Segment> segments_;
    std::vector<Symbol> symbols_;
    std::vector<const Symbol *> functions_; // sorted by address
};

} // namespace core
