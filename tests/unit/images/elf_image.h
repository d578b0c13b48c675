// Minimal read-only view of a firmware ELF image for the image tests: symbols by name (C or
// demangled C++ without the parameter list), section headers, and words at flash addresses.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ElfSymbol {
    uint32_t value = 0; // Thumb functions carry bit 0
    uint32_t size = 0;
    int type = 0;       // STT_*
};

struct ElfSection {
    std::string name;
    uint32_t addr = 0;
    uint32_t size = 0;
    bool loaded = false; // has file contents (not NOBITS)
};

class ElfImage {
public:
    // Empty optional when the file cannot be read as an ELF image.
    static std::optional<ElfImage> load(const std::string &path);

    const ElfSymbol *symbol(const std::string &name) const;
    // Name of the function symbol at `addr` (Thumb bit ignored), or "" when none.
    std::string functionAt(uint32_t addr) const;
    const ElfSection *section(const std::string &name) const;
    const std::vector<ElfSection> &sections() const { return sections_; }
    // Little-endian word at `addr` of a loaded section; empty when outside all of them.
    std::optional<uint32_t> word(uint32_t addr) const;
    // Every function symbol, by name.
    std::vector<std::pair<std::string, ElfSymbol>> functions() const;
    // `size` bytes from `addr` of one loaded section; empty when they are not all inside one.
    std::vector<uint8_t> bytes(uint32_t addr, uint32_t size) const;

private:
    std::map<std::string, ElfSymbol> symbols_;
    std::vector<ElfSection> sections_;
    std::map<uint32_t, std::vector<uint8_t>> contents_; // section address -> bytes
};
