/*
 * Reads an ELF file through libelf into maps and vectors of its own, then answers lookups by name
 * and by address from those copies. The loader walks the sections once: a symbol table fills the
 * symbol map, and a section that occupies target memory is listed, with its bytes kept when the
 * file holds them. The queries only read these members, so they work after the file is closed.
 * Pointers they return point into the image and last no longer than it does.
 */
#include "elf_image.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// "_Z19vorelUartIntHandlerv" -> "vorelUartIntHandler"; C names come back unchanged.
std::string plainName(const char *raw) {
    int status = 0;
    char *demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr) return raw;
    std::string name(demangled);
    std::free(demangled);
    auto paren = name.find('(');
    return paren == std::string::npos ? name : name.substr(0, paren);
}

} // namespace

std::optional<ElfImage> ElfImage::load(const std::string &path) {
    if (elf_version(EV_CURRENT) == EV_NONE) return std::nullopt;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) {
        if (elf) elf_end(elf);
        close(fd);
        return std::nullopt;
    }
    ElfImage image;
    size_t shstrndx = 0;
    elf_getshdrstrndx(elf, &shstrndx);
    for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr sh;
        gelf_getshdr(scn, &sh);
        if (sh.sh_type == SHT_SYMTAB) {
            Elf_Data *data = elf_getdata(scn, nullptr);
            size_t count = sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
            for (size_t i = 0; i < count; i++) {
                GElf_Sym sym;
                gelf_getsym(data, int(i), &sym);
                const char *raw = elf_strptr(elf, sh.sh_link, sym.st_name);
                if (raw == nullptr || *raw == '\0') continue;
                ElfSymbol s{uint32_t(sym.st_value), uint32_t(sym.st_size), GELF_ST_TYPE(sym.st_info)};
                // Global symbols win over local ones of the same name.
                std::string name = plainName(raw);
                // Overloads share a key once the parameter list is gone: f(int) and f(float) both
                // land on f. A non-local symbol overwrites whatever is there, so the last one read
                // stays, while a local one is stored only if the name is still free.
                if (GELF_ST_BIND(sym.st_info) != STB_LOCAL || !image.symbols_.count(name)) {
                    image.symbols_[name] = s;
                }
            }
            continue;
        }
        // Sections without SHF_ALLOC, such as debug data, take no target memory; their address is
        // normally 0, where they would be mistaken for flash contents.
        if (!(sh.sh_flags & SHF_ALLOC)) continue;
        ElfSection section{elf_strptr(elf, shstrndx, sh.sh_name), uint32_t(sh.sh_addr),
                           uint32_t(sh.sh_size), sh.sh_type != SHT_NOBITS};
        if (section.loaded && sh.sh_size > 0) {
            Elf_Data *data = elf_getdata(scn, nullptr);
            auto *bytes = static_cast<const uint8_t *>(data->d_buf);
            image.contents_[section.addr] = std::vector<uint8_t>(bytes, bytes + data->d_size);
        }
        image.sections_.push_back(section);
    }
    elf_end(elf);
    close(fd);
    return image;
}

const ElfSymbol *ElfImage::symbol(const std::string &name) const {
    auto it = symbols_.find(name);
    return it == symbols_.end() ? nullptr : &it->second;
}

std::string ElfImage::functionAt(uint32_t addr) const {
    for (const auto &[name, sym] : symbols_) {
        // Symbols are visited in name order, so of two functions at one address the alphabetically
        // first is reported. 0x101 and 0x100 count as the same address.
        if (sym.type == STT_FUNC && (sym.value & ~1u) == (addr & ~1u)) return name;
    }
    return "";
}

const ElfSection *ElfImage::section(const std::string &name) const {
    for (const auto &s : sections_) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

std::optional<uint32_t> ElfImage::word(uint32_t addr) const {
    for (const auto &[base, bytes] : contents_) {
        if (addr >= base && addr + 4 <= base + bytes.size()) {
            const uint8_t *p = &bytes[addr - base];
            // Built byte by byte, the result does not depend on the host's byte order: 78 56 34 12
            // gives 0x12345678.
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, ElfSymbol>> ElfImage::functions() const {
    std::vector<std::pair<std::string, ElfSymbol>> out;
    for (const auto &[name, sym] : symbols_)
        if (sym.type == STT_FUNC) out.emplace_back(name, sym);
    return out;
}

std::vector<uint8_t> ElfImage::bytes(uint32_t addr, uint32_t size) const {
    for (const auto &[base, data] : contents_) {
        // The sum is formed in 64 bits, so addr + size cannot wrap past 2^32 and pass the check.
        if (addr >= base && uint64_t(addr) + size <= base + data.size())
            return std::vector<uint8_t>(data.begin() + (addr - base), data.begin() + (addr - base) + size);
    }
    return {};
}
