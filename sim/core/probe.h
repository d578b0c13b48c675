// Debug-probe access to the image's variables by name: typed views of a symbol ("position",
// "zPktCnt:i32", "quaternions:f32x4"), reading them as text and writing them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cpu.h"
#include "elf_image.h"

namespace core {

struct VarSpec {
    enum Type { kF32, kF64, kI32, kU32, kI16, kU16, kI8, kU8 };
    std::string name;
    Type type = kF32;
    uint32_t count = 1;
    uint32_t addr = 0;
    bool typeGiven = false; // from the type written by the user rather than guessed from the symbol's size
    uint32_t elementSize() const;
    std::vector<std::string> columns() const; // "name" or "name[0]".. "name[n-1]"
};

// The first (or, with `last`, the last) ':' of s[0, end) that is not half of a "::", so that a
// qualified C++ name ("CVOREL::init", "(anonymous namespace)::rxHead") stays whole where a ':'
// separates it from what follows. npos when there is none.
size_t singleColon(const std::string &s, size_t end = std::string::npos, bool last = false);

// "name" or "name:TYPE" or "name:TYPExN" with TYPE one of f32 f64 i32 u32 i16 u16 i8 u8.
// The name may be qualified ("(anonymous namespace)::rxHead:u32"). Without a type: 1-byte symbols are u8, 2-byte i16, otherwise f32 x (size / 4).
// Throws std::runtime_error for an unknown symbol or type.
VarSpec parseVar(const std::string &spec, const ElfImage &image);
std::vector<VarSpec> parseVarList(const std::string &commaList, const ElfImage &image);

std::vector<std::string> readVar(const VarSpec &v, const Cpu &cpu);
// The first element as an integer (for triggers).
int64_t readInt(const VarSpec &v, const Cpu &cpu);
// Writes every element from a value list "1" or "1,2,3" (one value: element 0). Throws on bad text.
// A 4-byte symbol without a given type takes an integer literal as i32 and any other number as
// f32 (the symbol table does not say which it is).
void writeVar(const VarSpec &v, const std::string &values, Cpu &cpu);
// The bytes writeVar writes (from element 0 on), checked before a run: throws on bad text, too
// many or no values, and a number the element cannot hold (an integer wider than the element, a
// finite number beyond f32's range; nan and inf written as such are taken for float elements).
std::vector<uint8_t> encodeVar(const VarSpec &v, const std::string &values);

} // namespace core
