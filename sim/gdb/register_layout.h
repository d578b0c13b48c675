// The Cortex-M4F's registers as this stub numbers them for GDB: the order of the 'g' packet and
// of the target description (target_xml.cpp).
#pragma once
#include <cstddef>

namespace gdb {

struct RegisterDef {
    const char *name;
    int bits;
    const char *type;    // target description type
    const char *feature; // target description feature
};

// 0..15 r0..r12 sp lr pc, 16 xpsr, 17..32 d0..d15, 33 fpscr, 34 msp, 35 psp, 36 primask,
// 37 basepri, 38 faultmask, 39 control.
constexpr int kRegXpsr = 16, kRegD0 = 17, kRegFpscr = 33, kRegMsp = 34, kRegCount = 40;
const RegisterDef &registerDef(int regno);

} // namespace gdb
