/*
 * Decides whether the loaded Unicorn is the one exact build whose internals may be used. The
 * version is compared first; only if it matches are the program headers of the loaded objects
 * walked to find the library and read its build-id note. The answer is a string kept for the life
 * of the process, empty on a match.
 */
#include "unicorn_build.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <link.h>
#include <unicorn/unicorn.h>

namespace core {

namespace {

// Debian 12's libunicorn2 2.0.1.post1-1+b1 (amd64).
constexpr const char kKnownBuildId[] = "f439d3d09a3fefbcc7d4014bd3f67c12d55957e6";

// The GNU build-id of the loaded object containing `addr`, in hex ("" if none).
std::string buildIdOf(const void *addr) {
    // Carries the address in and the id out through the callback's one void pointer, since a
    // lambda passed as a C callback cannot capture.
    struct Query {
        uintptr_t addr;
        std::string id;
    } q{reinterpret_cast<uintptr_t>(addr), ""};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) -> int {
            auto *query = static_cast<Query *>(data);
            bool contains = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                // p_vaddr is relative to the object's load address, so dlpi_addr must be added
                // before comparing.
                uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && query->addr >= lo && query->addr < lo + ph.p_memsz) contains = true;
            }
            // Returning 0 moves on to the next object; any other value ends the walk.
            if (!contains) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE) continue;
                const auto *p = reinterpret_cast<const uint8_t *>(info->dlpi_addr + ph.p_vaddr);
                const uint8_t *end = p + ph.p_memsz;
                while (p + sizeof(ElfW(Nhdr)) <= end) {
                    ElfW(Nhdr) n;
                    std::memcpy(&n, p, sizeof n);
                    const uint8_t *name = p + sizeof n;
                    // Name and descriptor are each padded to 4 bytes: a name of 5 bytes puts the
                    // descriptor 8 bytes after the name's start.
                    const uint8_t *desc = name + ((n.n_namesz + 3) & ~3u);
                    if (desc + n.n_descsz > end) break;
                    // The size of 4 counts the terminating NUL, which memcmp compares too.
                    if (n.n_type == NT_GNU_BUILD_ID && n.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                        char hex[3];
                        // Two lowercase digits per byte, the form kKnownBuildId is written in; 20
                        // bytes give 40 characters.
                        for (uint32_t k = 0; k < n.n_descsz; ++k) {
                            std::snprintf(hex, sizeof hex, "%02x", desc[k]);
                            query->id += hex;
                        }
                        return 1;
                    }
                    p = desc + ((n.n_descsz + 3) & ~3u);
                }
            }
            // The right object had no such note, so the search stops with the id empty, which is
            // reported as "unknown".
            return 1;
        },
        &q);
    return q.id;
}

} // namespace

const std::string &unicornBuildMismatch() {
    static const std::string mismatch = []() -> std::string {
        unsigned major = 0, minor = 0;
        unsigned v = uc_version(&major, &minor);
        // The patch number is in bits 8 to 15 of the return value: 0x02000100 gives 1.
        unsigned patch = (v >> 8) & 0xFFu;
        if (major != 2 || minor != 0 || patch != 1) {
            char b[64];
            std::snprintf(b, sizeof b, "Unicorn %u.%u.%u, not 2.0.1", major, minor, patch);
            return b;
        }
        std::string id = buildIdOf(reinterpret_cast<const void *>(&uc_version));
        if (id != kKnownBuildId) return "libunicorn build-id " + (id.empty() ? "unknown" : id) + ", not Debian 12's";
        return "";
    }();
    return mismatch;
}

} // namespace core
