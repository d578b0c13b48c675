// Symbol names as the probe, --set, --set-at and --profile take them.
#include <gtest/gtest.h>

#include "elf_image.h"
#include "probe.h"

namespace {

// Checks, from tables of cases, the two helpers between a symbol's link name and the text a user
// types: plainName makes the readable name, singleColon finds where that name stops.
TEST(SymbolNames, DemangledWithoutTheParameterList) {
    struct Case {
        const char *link, *plain;
    } cases[] = {
        {"_Z4initv", "init"},
        {"_ZN5CUART4openEv", "CUART::open"},
        {"_ZN6CVOREL4initEb", "CVOREL::init"},
        {"_ZNK6CVOREL5countEv", "CVOREL::count"},            // a const member function
        {"_ZN12_GLOBAL__N_16rxHeadE", "(anonymous namespace)::rxHead"}, // a variable: nothing to cut
        {"_ZN12_GLOBAL__N_14stepEv", "(anonymous namespace)::step"},
        {"position", "position"},                               // C names unchanged
        {"_Znot_mangled", "_Znot_mangled"},
    };
    for (const Case &c : cases) EXPECT_EQ(core::plainName(c.link), c.plain) << c.link;
}

// Colons in a '::' pair do not count: in "CVOREL::init:debug0=0" those at 6 and 7 are passed over
// and 12 is found. With `last` false the first single colon wins, 13 and not 22 in the second
// case.
TEST(SymbolNames, ASingleColonEndsAQualifiedName) {
    struct Case {
        const char *text;
        bool last;
        size_t at;
    } cases[] = {
        {"CVOREL::init:debug0=0", false, 12},
        {"runZuptUpdate:position:f32x3=0", false, 13},
        {"(anonymous namespace)::rxHead:u32", true, 29},
        {"(anonymous namespace)::rxHead", true, std::string::npos},
        {"position:f32x3", true, 8},
        {"CVOREL::init=3", false, std::string::npos},
    };
    for (const Case &c : cases) {
        std::string t = c.text;
        // The search is bounded by '=' here, so the value after it is not looked at.
        size_t end = c.last ? std::string::npos : t.find('=');
        EXPECT_EQ(core::singleColon(t, end, c.last), c.at) << c.text;
    }
}

} // namespace
