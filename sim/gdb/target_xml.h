// The documents GDB reads with qXfer: the target description (m-profile core, VFP, the
// system registers) and the memory map (flash, SRAM, peripheral and system space).
#pragma once
#include <string>

namespace gdb {

const std::string &targetDescription();
const std::string &memoryMap();

} // namespace gdb
