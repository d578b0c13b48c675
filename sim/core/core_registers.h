// Direct reads of R0-R14 from Unicorn 2.0.1's CPU state.
//
// Why: uc_reg_read() costs about a hundred host instructions (a batch wrapper, a switch on the
// register id, a copy). The block hook reads SP for the stack's low-water mark at every block
// that pushes, millions of times per emulated second during the stream.
//
// How: on the one build this was made for (unicorn_build.h) the engine's current CPU is
// uc_struct's `cpu` field and the ARM CPU state starts with regs[16] at a fixed offset in it.
// The place is confirmed before use: two patterns are written to R0-R14 through uc_reg_write()
// and both must be found there, word for word; the registers are then restored. Otherwise the
// result is nullptr and the caller keeps using uc_reg_read(). The words are only read, never
// written, and only while the engine is stopped or inside one of its hooks, where Unicorn's own
// uc_reg_read() reads the same memory.
#pragma once
#include <cstdint>

struct uc_struct;

namespace core {

// R0..R14 of the engine's CPU (index 13 is the current SP), or nullptr. Call once the engine is
// initialised (after its first memory mapping).
const volatile uint32_t *locateCoreRegisters(uc_struct *uc);

} // namespace core
