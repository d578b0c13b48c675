// Shared pieces of the navigation tests: a fixture that starts every case from the start-up state,
// packed-index helpers, and the console capture.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "zupt/nav_eq.h"
#include "zupt/zupt.h"

namespace navtest {

// Packed symmetric index, either order.
constexpr int sym9(int i, int j) {
    return i <= j ? 9 * i - i * (i - 1) / 2 + (j - i) : 9 * j - j * (j - 1) / 2 + (i - j);
}

inline void setVec3(precision *v, precision x, precision y, precision z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Console text since the last call: through the host binding of the platform (the UART0 line) when
// it is built, otherwise through the recording UARTprintf of fake_console.cpp.
void consoleStart();
std::string consoleText();

class NavTest : public ::testing::Test {
protected:
    void SetUp() override {
        ins_reset_for_test();
        consoleStart();
    }
    void TearDown() override { ins_reset_for_test(); }
};

}  // namespace navtest
