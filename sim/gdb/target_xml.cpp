/*
 * Holds the register table and builds from it the target description that GDB reads; the memory
 * map is a fixed text beside it. An entry's index in the table is its register number, both in the
 * XML and in the session's register commands, which take widths from registerDef(). The table is
 * therefore the one place that sets numbering, width and order. Both documents are made on first
 * use and then returned by reference.
 */
#include "target_xml.h"

#include <cstdio>

#include "register_layout.h"

namespace gdb {

namespace {

// GDB finds the registers it needs by these exact feature names, so a changed name makes it treat
// the group as unknown.
const char kCore[] = "org.gnu.gdb.arm.m-profile";
const char kVfp[] = "org.gnu.gdb.arm.vfp";
const char kMSystem[] = "org.gnu.gdb.arm.m-system";
// Not a feature GDB knows: the registers are shown ("info all-registers", "p $primask") but
// play no part in unwinding.
const char kSystem[] = "org.vorel.cortex-m.system";

// Order matters: the session writes the pc as register 15, and the 'g' and 'G' packets follow this
// sequence. Entries of one feature must stay adjacent, since build() opens a new element whenever
// the feature changes.
const RegisterDef kRegs[kRegCount] = {
    {"r0", 32, "uint32", kCore},       {"r1", 32, "uint32", kCore},      {"r2", 32, "uint32", kCore},
    {"r3", 32, "uint32", kCore},       {"r4", 32, "uint32", kCore},      {"r5", 32, "uint32", kCore},
    {"r6", 32, "uint32", kCore},       {"r7", 32, "uint32", kCore},      {"r8", 32, "uint32", kCore},
    {"r9", 32, "uint32", kCore},       {"r10", 32, "uint32", kCore},     {"r11", 32, "uint32", kCore},
    {"r12", 32, "uint32", kCore},      {"sp", 32, "data_ptr", kCore},    {"lr", 32, "uint32", kCore},
    {"pc", 32, "code_ptr", kCore},     {"xpsr", 32, "uint32", kCore},    {"d0", 64, "ieee_double", kVfp},
    {"d1", 64, "ieee_double", kVfp},   {"d2", 64, "ieee_double", kVfp},  {"d3", 64, "ieee_double", kVfp},
    {"d4", 64, "ieee_double", kVfp},   {"d5", 64, "ieee_double", kVfp},  {"d6", 64, "ieee_double", kVfp},
    {"d7", 64, "ieee_double", kVfp},   {"d8", 64, "ieee_double", kVfp},  {"d9", 64, "ieee_double", kVfp},
    {"d10", 64, "ieee_double", kVfp},  {"d11", 64, "ieee_double", kVfp}, {"d12", 64, "ieee_double", kVfp},
    {"d13", 64, "ieee_double", kVfp},  {"d14", 64, "ieee_double", kVfp}, {"d15", 64, "ieee_double", kVfp},
    {"fpscr", 32, "int", kVfp},        {"msp", 32, "data_ptr", kMSystem}, {"psp", 32, "data_ptr", kMSystem},
    {"primask", 32, "uint32", kSystem}, {"basepri", 32, "uint32", kSystem}, {"faultmask", 32, "uint32", kSystem},
    {"control", 32, "uint32", kSystem},
};

std::string build() {
    std::string x = "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                    "<target version=\"1.0\">\n<architecture>arm</architecture>\n";
    const char *open = nullptr;
    for (int i = 0; i < kRegCount; ++i) {
        const RegisterDef &r = kRegs[i];
        // Compares pointers, not text, which works because entries share the named arrays above.
        // r0 opens the core feature; d0, at index 17, closes it and opens the VFP one. The last
        // feature is closed after the loop.
        if (r.feature != open) {
            if (open) x += "</feature>\n";
            x += std::string("<feature name=\"") + r.feature + "\">\n";
            open = r.feature;
        }
        char line[160];
        std::snprintf(line, sizeof line, "<reg name=\"%s\" bitsize=\"%d\" regnum=\"%d\" type=\"%s\"%s/>\n", r.name,
                      r.bits, i, r.type, r.feature == kSystem ? " group=\"system\"" : "");
        x += line;
    }
    return x + "</feature>\n</target>\n";
}

} // namespace

// No range check: callers must keep regno from 0 to below kRegCount.
const RegisterDef &registerDef(int regno) { return kRegs[regno]; }

const std::string &targetDescription() {
    static const std::string x = build();
    return x;
}

// Flash is read-only to GDB's memory writes (it would want the flash-programming packets), so
// "break" there becomes a hardware breakpoint; the peripheral and system space are "ram" in
// this document's vocabulary, which has no type for device memory.
const std::string &memoryMap() {
    // By default GDB refuses to access addresses outside a supplied map, so memory the debugger
    // should reach has to be listed here. The flash entry covers 0x0 to 0x3ffff, in 256 blocks of
    // 0x400 bytes.
    static const std::string x =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
        "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
        "<memory-map>\n"
        "<memory type=\"flash\" start=\"0x0\" length=\"0x40000\"><property name=\"blocksize\">0x400</property></memory>\n"
        "<memory type=\"ram\" start=\"0x20000000\" length=\"0x8000\"/>\n"
        "<memory type=\"ram\" start=\"0x40000000\" length=\"0x100000\"/>\n"
        "<memory type=\"ram\" start=\"0xe000e000\" length=\"0x1000\"/>\n"
        "</memory-map>\n";
    return x;
}

} // namespace gdb
