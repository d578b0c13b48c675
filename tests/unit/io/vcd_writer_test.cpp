// The VCD writer: a header viewers accept, changes added out of order come out in time order,
// unchanged levels are not repeated, picoseconds become nanoseconds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vcd_writer.h"

namespace {

std::string contents(FILE *f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(char(c));
    return s;
}

TEST(VcdWriter, WritesChangesInTimeOrderWithoutRepeatsAtNanosecondStamps) {
    FILE *f = std::tmpfile();
    ASSERT_TRUE(f);
    io::VcdWriter vcd(f);
    int tx = vcd.wire("board", "uart1_tx", 1);
    int irq = vcd.wire("irq", "handler", 0);
    // A byte's edges are only known when it ends, after a handler edge that came later in time.
    vcd.change(irq, 5000000, 1);   // 5 us
    vcd.change(tx, 1000400, 0);    // 1.0004 us -> #1000
    vcd.change(tx, 2000600, 1);    // -> #2001
    vcd.change(tx, 3000000, 1);    // no change: not written
    vcd.comment(1000400, "uart1_tx 921600.000 baud 8N1");
    vcd.flushBefore(4000000);
    vcd.change(irq, 6000000, 0);
    vcd.finish();
    EXPECT_EQ(vcd.written(), 4u);
    std::string s = contents(f);
    EXPECT_NE(s.find("$timescale 1ns $end"), std::string::npos);
    EXPECT_NE(s.find("$scope module board $end\n$var wire 1 ! uart1_tx $end\n$upscope $end"), std::string::npos);
    EXPECT_NE(s.find("$scope module irq $end\n$var wire 1 \" handler $end"), std::string::npos);
    const std::string body = s.substr(s.find("$enddefinitions"));
    EXPECT_EQ(body, "$enddefinitions $end\n#0\n$dumpvars\n1!\n0\"\n$end\n"
                    "#1000\n0!\n$comment uart1_tx 921600.000 baud 8N1 $end\n"
                    "#2001\n1!\n#5000\n1\"\n#6000\n0\"\n");
    std::fclose(f);
}

TEST(VcdWriter, WiresCannotBeDeclaredOnceChangesAreWritten) {
    FILE *f = std::tmpfile();
    io::VcdWriter vcd(f);
    vcd.wire("board", "a", 0);
    vcd.flushBefore(10);
    EXPECT_THROW(vcd.wire("board", "b", 0), std::logic_error);
    std::fclose(f);
}

} // namespace
