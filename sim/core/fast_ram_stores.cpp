#include "fast_ram_stores.h"

#include "unicorn_build.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <unicorn/unicorn.h>
#include <vector>

// The library's functions, as Unicorn 2.0.1 declares them (QEMU 5.0's cputlb.c, with Unicorn's
// engine argument on tlb_protect_code). Only called once the build-id has matched.
using FillFn = void (*)(void *cpu, uint32_t vaddr, uint64_t paddr, uint32_t attrs, int prot, int mmuIdx,
                        uint32_t size);
using ProtectFn = void (*)(uc_struct *uc, uint64_t ramAddr);
using SetDirtyFn = void (*)(void *cpu, uint32_t vaddr);
using FlushFn = void (*)(void *cpu);
using RamAddrFn = uint64_t (*)(uc_struct *uc, void *host);

#define VOREL_HIDDEN __attribute__((visibility("hidden")))

extern "C" {
// Read by the trampolines below: 0 sends every call straight to the library.
VOREL_HIDDEN volatile unsigned char vorel_fast_armed = 0;
VOREL_HIDDEN void *vorel_real_fill = nullptr;
VOREL_HIDDEN void *vorel_real_protect = nullptr;
VOREL_HIDDEN void vorel_fast_fill(void *cpu, uint32_t vaddr, uint64_t paddr, uint32_t attrs, int prot, int mmuIdx,
                                  uint32_t size);
VOREL_HIDDEN void vorel_fast_protect(uc_struct *uc, uint64_t ramAddr);
}

#if defined(__x86_64__) && defined(__ELF__)
#define VOREL_INTERPOSES 1
// The interposed entry points. Disarmed, each is a single indirect jump to the library's own
// function with the caller's registers and stack untouched, so forwarding is exact whatever that
// function's signature is in the Unicorn at hand. Armed (2.0.1 with the expected build-id), they
// continue in the C++ functions below. The link exports both names (see CMakeLists.txt) so that
// the library's PLT calls bind here.
asm(R"(
    .text
    .globl tlb_set_page_with_attrs_arm
    .type tlb_set_page_with_attrs_arm, @function
tlb_set_page_with_attrs_arm:
    cmpb $0, vorel_fast_armed(%rip)
    jne vorel_fast_fill
    jmp *vorel_real_fill(%rip)
    .size tlb_set_page_with_attrs_arm, .-tlb_set_page_with_attrs_arm

    .globl tlb_protect_code_arm
    .type tlb_protect_code_arm, @function
tlb_protect_code_arm:
    cmpb $0, vorel_fast_armed(%rip)
    jne vorel_fast_protect
    jmp *vorel_real_protect(%rip)
    .size tlb_protect_code_arm, .-tlb_protect_code_arm
)");

// Resolved before main: the trampolines may be called by any engine, attached or not.
__attribute__((constructor)) static void resolveInterposed() {
    vorel_real_fill = dlsym(RTLD_NEXT, "tlb_set_page_with_attrs_arm");
    vorel_real_protect = dlsym(RTLD_NEXT, "tlb_protect_code_arm");
}
#endif

namespace core {

namespace {

constexpr int kPageWrite = 2; // QEMU's PAGE_WRITE

SetDirtyFn realSetDirty = nullptr;
FlushFn realFlush = nullptr;
RamAddrFn realRamAddr = nullptr;

thread_local FastRamStores *tlRunning = nullptr;

std::mutex &registryMutex() {
    static std::mutex m;
    return m;
}
std::vector<FastRamStores *> &registry() {
    static std::vector<FastRamStores *> r;
    return r;
}

// Version, build-id and symbols; arms the trampolines when all match. "" when they do.
const std::string &staticFailure() {
    static const std::string failure = []() -> std::string {
#ifndef VOREL_INTERPOSES
        return "no interposition on this host";
#else
        std::string build = unicornBuildMismatch();
        if (!build.empty()) return build;
        realSetDirty = reinterpret_cast<SetDirtyFn>(dlsym(RTLD_DEFAULT, "tlb_set_dirty_arm"));
        realFlush = reinterpret_cast<FlushFn>(dlsym(RTLD_DEFAULT, "tlb_flush_arm"));
        realRamAddr = reinterpret_cast<RamAddrFn>(dlsym(RTLD_DEFAULT, "qemu_ram_addr_from_host_arm"));
        if (!vorel_real_fill || !vorel_real_protect || !realSetDirty || !realFlush || !realRamAddr)
            return "libunicorn lacks a TLB function needed";
        vorel_fast_armed = 1;
        return "";
#endif
    }();
    return failure;
}

// Scratch engine: "flash" at 0 (read and execute), SRAM at 0x20000000.
constexpr uint32_t kCode = 0x00000000u, kRam = 0x20000000u, kMapSize = 0x1000u;
constexpr uint32_t kStoreLoop = 0x00, kPokeHalf = 0x0A; // in kCode
constexpr uint32_t kExit = 0x0FF0;                       // every snippet returns here
constexpr uint32_t kRamCode = kRam + 0x100, kRamData = kRam + 0x200;
constexpr uint32_t kStoreCount = 64, kStoreValue = 0xC0DE5EEDu;
// storeloop: str r1,[r0]; adds r0,#4; subs r2,#1; bne storeloop; bx lr
// pokehalf:  strh r1,[r0]; bx lr
const uint16_t kSelfTestCode[] = {0x6001, 0x3004, 0x3a01, 0xd1fb, 0x4770, 0x8001, 0x4770};
constexpr uint16_t kMovsR0_1 = 0x2001, kMovsR0_2 = 0x2002, kBxLr = 0x4770;

} // namespace

// Stores into SRAM from code in flash, then code in SRAM written by those stores, rewritten and
// run again. Passing shows that fills reach the interposition, that fast stores reach memory and
// that rewritten code in SRAM is retranslated.
std::string FastRamStores::selfTest(Fault fault) {
    const std::string &failure = staticFailure();
    if (!failure.empty()) return failure;
    if (!vorel_fast_armed) return "disarmed after a failed self-test";
    uc_engine *uc = nullptr;
    if (uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB), &uc) != UC_ERR_OK) return "cannot open an engine";
    struct Close {
        uc_engine *uc;
        ~Close() { uc_close(uc); }
    } close{uc};
    std::unique_ptr<uint8_t[]> code(new uint8_t[kMapSize]()), ram(new uint8_t[kMapSize]());
    std::memcpy(code.get() + kStoreLoop, kSelfTestCode, sizeof kSelfTestCode);
    std::memcpy(ram.get() + (kRamCode + 2 - kRam), &kBxLr, 2);
    if (uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4) != UC_ERR_OK ||
        uc_mem_map_ptr(uc, kCode, kMapSize, UC_PROT_READ | UC_PROT_EXEC, code.get()) != UC_ERR_OK ||
        uc_mem_map_ptr(uc, kRam, kMapSize, UC_PROT_ALL, ram.get()) != UC_ERR_OK)
        return "cannot map the scratch engine's memory";
    std::unique_ptr<FastRamStores> engine = make(uc, kRam, kMapSize, ram.get(), fault);
    if (!engine) return "SRAM not found in the engine's RAM";

    auto call = [&](uint32_t pc, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t *result) {
        uint32_t lr = kExit | 1u;
        uc_reg_write(uc, UC_ARM_REG_R0, &r0);
        uc_reg_write(uc, UC_ARM_REG_R1, &r1);
        uc_reg_write(uc, UC_ARM_REG_R2, &r2);
        uc_reg_write(uc, UC_ARM_REG_LR, &lr);
        Running running(engine.get());
        if (uc_emu_start(uc, pc | 1u, kExit, 0, 0) != UC_ERR_OK) return false;
        if (result) uc_reg_read(uc, UC_ARM_REG_R0, result);
        return true;
    };
    if (!call(kStoreLoop, kRamData, kStoreValue, kStoreCount, nullptr)) return "the store loop did not run";
    if (engine->fastFills() == 0) return "stores to SRAM met no interposed TLB fill";
    for (uint32_t i = 0; i < kStoreCount; ++i) {
        uint32_t w;
        std::memcpy(&w, ram.get() + (kRamData - kRam) + 4 * i, 4);
        if (w != kStoreValue) return "fast stores did not reach memory";
    }
    uint32_t r = 0;
    if (!call(kPokeHalf, kRamCode, kMovsR0_1, 0, nullptr) || !call(kRamCode, 0, 0, 0, &r) || r != 1)
        return "code stored into SRAM did not run";
    if (!call(kPokeHalf, kRamCode, kMovsR0_2, 0, nullptr) || !call(kRamCode, 0, 0, 0, &r)) return "rewritten code did not run";
    if (r != 2) return "code rewritten in SRAM ran its stale translation";
    if (engine->active()) return "code translated from SRAM left the fast path on";
    return "";
}

const FastRamStores::Status &FastRamStores::status() {
    static const Status s = [] {
        Status st;
        st.supported = staticFailure().empty();
        st.reason = selfTest(Fault::kNone);
        st.usable = st.reason.empty();
        if (!st.usable) {
            vorel_fast_armed = 0;
            std::fprintf(stderr, "note: RAM stores take Unicorn's slow path (%s): emulation is correct but slower\n",
                         st.reason.c_str());
        }
        return st;
    }();
    return s;
}

std::unique_ptr<FastRamStores> FastRamStores::attach(uc_struct *uc, uint32_t base, uint32_t size, void *host) {
    if (!status().usable) return nullptr;
    return make(uc, base, size, host, Fault::kNone);
}

std::unique_ptr<FastRamStores> FastRamStores::make(uc_struct *uc, uint32_t base, uint32_t size, void *host,
                                                   Fault fault) {
    uint64_t ramBase = realRamAddr(uc, host);
    if (ramBase == UINT64_MAX) return nullptr;
    std::unique_ptr<FastRamStores> e(new FastRamStores(uc, base, size, ramBase, fault));
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().push_back(e.get());
    return e;
}

FastRamStores::FastRamStores(uc_struct *uc, uint32_t base, uint32_t size, uint64_t ramBase, Fault fault)
    : uc_(uc), base_(base), size_(size), ramBase_(ramBase), fault_(fault) {}

FastRamStores::~FastRamStores() {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto &r = registry();
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i] == this) {
            r.erase(r.begin() + long(i));
            break;
        }
}

FastRamStores::Running::Running(FastRamStores *engine) : previous_(tlRunning) { tlRunning = engine; }
FastRamStores::Running::~Running() { tlRunning = previous_; }

void FastRamStores::onFill(void *cpu, uint32_t vaddr, int prot) {
    if (!fast_ || !(prot & kPageWrite) || vaddr - base_ >= size_) return;
    cpu_ = cpu;
    if (fault_ == Fault::kNoFastFills) return;
    // Clears TLB_NOTDIRTY only where it is the entry's sole flag (QEMU's tlb_set_dirty1_locked).
    realSetDirty(cpu, vaddr);
    fastFills_++;
}

void FastRamStores::onCodePage(uc_struct *uc, uint64_t ramAddr) {
    if (uc != uc_ || !fast_ || ramAddr - ramBase_ >= size_ || fault_ == Fault::kNoCodeWatch) return;
    stop();
}

// From now on stores to SRAM must see translated code: every entry is refilled with
// TLB_NOTDIRTY, and nothing clears it again.
void FastRamStores::stop() {
    fast_ = false;
    if (cpu_) realFlush(cpu_);
}

} // namespace core

extern "C" void vorel_fast_fill(void *cpu, uint32_t vaddr, uint64_t paddr, uint32_t attrs, int prot, int mmuIdx,
                                uint32_t size) {
    reinterpret_cast<FillFn>(vorel_real_fill)(cpu, vaddr, paddr, attrs, prot, mmuIdx, size);
    if (core::FastRamStores *e = core::tlRunning) e->onFill(cpu, vaddr, prot);
}

extern "C" void vorel_fast_protect(uc_struct *uc, uint64_t ramAddr) {
    reinterpret_cast<ProtectFn>(vorel_real_protect)(uc, ramAddr);
    std::lock_guard<std::mutex> lock(core::registryMutex());
    for (core::FastRamStores *e : core::registry()) e->onCodePage(uc, ramAddr);
}
