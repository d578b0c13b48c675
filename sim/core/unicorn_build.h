// Which Unicorn this process runs on. The emulator reaches into a few of Unicorn 2.0.1's internals
// (fast_ram_stores.h, core_registers.h); each does so only when the loaded library is the exact
// build it was made for, Debian 12's libunicorn2 2.0.1.post1-1+b1 on amd64, and falls back to
// the public API otherwise.
#pragma once
#include <string>

namespace core {

// "" when uc_version() is 2.0.1 and the loaded libunicorn.so has that build's GNU build-id;
// otherwise what differs ("Unicorn 2.1.3, not 2.0.1"). Evaluated once.
const std::string &unicornBuildMismatch();

} // namespace core
