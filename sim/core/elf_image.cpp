#include "elf_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <cstdio>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <stdexcept>
#include <unistd.h>

namespace core {

namespace {
struct ElfHandle {
    int fd = -1;
    Elf *elf = nullptr;
    ~ElfHandle() {
        if (elf) elf_end(elf);
        if (fd >= 0) close(fd);
    }
};

} // namespace

std::string plainName(const char *link) {
    int status = 0;
    char *d = abi::__cxa_demangle(link, nullptr, nullptr, &status);
    if (status != 0 || !d) return link;
    std::string s = d;
    std::free(d);
    // Cut a function's parameter list: the last top-level '(' (templates may contain
    // parentheses). A variable has none, and its name may begin with a parenthesis of its own
    // ("(anonymous namespace)::rxHead"), so only a name that ends in ')' (after a member
    // function's qualifiers) has a list to cut.
    size_t end = s.size();
    for (const char *q : {" const", " volatile", " &&", " &"}) {
        size_t n = std::strlen(q);
        while (end >= n && s.compare(end - n, n, q) == 0) end -= n;
    }
    if (end == 0 || s[end - 1] != ')') return s;
    int depth = 0;
    for (size_t i = end; i-- > 0;) {
        char c = s[i];
        if (c == ')') ++depth;
        else if (c == '(' && --depth == 0) return s.substr(0, i);
    }
    return s;
}

ElfImage::ElfImage(const std::string &path) : path_(path) {
    if (elf_version(EV_CURRENT) == EV_NONE) throw std::runtime_error("libelf: version mismatch");
    ElfHandle h;
    h.fd = open(path.c_str(), O_RDONLY);
    if (h.fd < 0) throw std::runtime_error(path + ": cannot open");
    h.elf = elf_begin(h.fd, ELF_C_READ, nullptr);
    GElf_Ehdr eh;
    if (!h.elf || elf_kind(h.elf) != ELF_K_ELF || !gelf_getehdr(h.elf, &eh))
        throw std::runtime_error(path + ": not an ELF file");
    if (gelf_getclass(h.elf) != ELFCLASS32 || eh.e_machine != EM_ARM)
        throw std::runtime_error(path + ": not a 32-bit ARM ELF file");
    entry_ = uint32_t(eh.e_entry);
    // A damaged or wrong file is refused here, before the run: libelf would otherwise hand back
    // no segments or no symbols, and the run would start at address 0 or without its hooks.
    if (eh.e_type != ET_EXEC)
        throw std::runtime_error(path + (eh.e_type == ET_REL ? ": a relocatable object, not a linked image"
                                                            : ": not an executable image (ELF type " +
                                                                  std::to_string(eh.e_type) + ")"));
    size_t fileSize = 0;
    char *raw = elf_rawfile(h.elf, &fileSize);
    size_t nph = 0, nsh = 0;
    if (elf_getphdrnum(h.elf, &nph) != 0 || nph == 0)
        throw std::runtime_error(path + ": no readable program headers (their offset past the end of the file?)");
    if (eh.e_phoff + uint64_t(nph) * eh.e_phentsize > fileSize)
        throw std::runtime_error(path + ": program headers lie past the end of the file (truncated?)");
    if (elf_getshdrnum(h.elf, &nsh) != 0 || eh.e_shoff + uint64_t(nsh) * eh.e_shentsize > fileSize)
        throw std::runtime_error(path + ": section headers lie past the end of the file (truncated?)");
    for (size_t i = 0; i < nph; ++i) {
        GElf_Phdr ph;
        if (!gelf_getphdr(h.elf, int(i), &ph) || ph.p_type != PT_LOAD) continue;
        if (ph.p_filesz == 0) continue; // zero-initialised memory: set up by the run-time
        if (ph.p_offset + ph.p_filesz > fileSize) throw std::runtime_error(path + ": truncated segment");
        Segment s;
        s.loadAddr = uint32_t(ph.p_paddr);
        s.memSize = uint32_t(ph.p_filesz);
        s.bytes.assign(raw + ph.p_offset, raw + ph.p_offset + ph.p_filesz);
        segments_.push_back(std::move(s));
    }

    Elf_Scn *scn = nullptr;
    while ((scn = elf_nextscn(h.elf, scn)) != nullptr) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB) continue;
        if (sh.sh_offset + sh.sh_size > fileSize)
            throw std::runtime_error(path + ": symbol table lies past the end of the file (truncated?)");
        Elf_Data *data = elf_getdata(scn, nullptr);
        if (!data) throw std::runtime_error(path + ": unreadable symbol table");
        size_t n = sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
        for (size_t i = 0; i < n; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, int(i), &sym)) continue;
            int type = GELF_ST_TYPE(sym.st_info);
            if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
            const char *name = elf_strptr(h.elf, sh.sh_link, sym.st_name);
            if (!name || !*name || name[0] == '$') continue; // mapping symbols $t, $d
            if (sym.st_shndx == SHN_UNDEF) continue;
            Symbol s;
            s.linkName = name;
            s.name = plainName(name);
            s.function = type == STT_FUNC;
            s.object = type == STT_OBJECT;
            s.value = uint32_t(sym.st_value) & (s.function ? ~1u : ~0u);
            s.size = uint32_t(sym.st_size);
            s.weak = GELF_ST_BIND(sym.st_info) == STB_WEAK;
            symbols_.push_back(std::move(s));
        }
    }
    if (segments_.empty()) throw std::runtime_error(path + ": no loadable segment");
    indexFunctions();
}

ElfImage::ElfImage(std::string name, std::vector<Segment> segments, std::vector<Symbol> symbols)
    : path_(std::move(name)), segments_(std::move(segments)), symbols_(std::move(symbols)) {
    indexFunctions();
}

void ElfImage::indexFunctions() {
    functions_.clear();
    for (const Symbol &s : symbols_)
        if (s.function) functions_.push_back(&s);
    // By address; of several names for one address (weak aliases) the strong one comes last, so
    // the lookup below finds it.
    std::sort(functions_.begin(), functions_.end(), [](const Symbol *a, const Symbol *b) {
        if (a->value != b->value) return a->value < b->value;
        return a->weak && !b->weak;
    });
}

std::optional<Symbol> ElfImage::find(const std::string &name) const {
    // Global definitions win over local ones of the same name (there are few duplicates).
    const Symbol *best = nullptr;
    for (const Symbol &s : symbols_)
        if ((s.name == name || s.linkName == name) && (!best || (s.size && !best->size))) best = &s;
    if (!best) return std::nullopt;
    return *best;
}

const Symbol *ElfImage::functionAt(uint32_t addr) const {
    auto it = std::upper_bound(functions_.begin(), functions_.end(), addr,
                               [](uint32_t a, const Symbol *s) { return a < s->value; });
    if (it == functions_.begin()) return nullptr;
    const Symbol *s = *(it - 1);
    // A return address just past a function that ends in a call that never returns still
    // belongs to it.
    if (addr >= s->value && (addr <= s->value + std::max<uint32_t>(s->size, 2))) return s;
    return nullptr;
}

bool ElfImage::inCode(uint32_t addr) const { return functionAt(addr) != nullptr; }

std::string ElfImage::symbolise(uint32_t addr) const {
    char buf[64];
    const Symbol *s = functionAt(addr & ~1u);
    if (!s) {
        for (const Symbol &o : symbols_)
            if (o.object && addr >= o.value && addr < o.value + o.size) s = &o;
    }
    if (!s) {
        std::snprintf(buf, sizeof buf, "0x%08x", addr);
        return buf;
    }
    uint32_t off = (addr & (s->function ? ~1u : ~0u)) - s->value;
    if (off == 0) return s->name;
    std::snprintf(buf, sizeof buf, "+0x%x", off);
    return s->name + buf;
}

} // namespace core
