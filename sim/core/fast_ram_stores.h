// Guest stores to SRAM on the inline fast path of Unicorn 2.0.1.
//
// Why: Unicorn 2.0.1 stubs out QEMU's dirty-memory tracking, so every TLB entry of a writable RAM
// page carries TLB_NOTDIRTY and nothing ever clears it. Every guest store then leaves the inline
// path for store_helper() -> notdirty_write(), which builds and frees a page-collection tree and
// looks for translated code to invalidate: 60-160 ns per store against about 1.3 ns per load. The
// firmware's polling loop stores millions of times per emulated second. Later Unicorn releases
// fix this; Debian 12 ships 2.0.1 only.
//
// How: the executable interposes two of the library's exported internal functions, which it calls
// through its PLT. After the real tlb_set_page_with_attrs_arm() has filled a TLB entry for a
// writable page of an attached engine's SRAM, the exported tlb_set_dirty_arm() clears that entry's
// TLB_NOTDIRTY, so later stores to the page stay inline.
//
// Why it stays correct: TLB_NOTDIRTY is also what makes a store into a page holding translated
// code invalidate that code. The second interposition, tlb_protect_code_arm(), is called whenever
// code is first translated from a RAM page; when that page is the engine's SRAM, the engine stops
// clearing the flag for good and flushes its TLB, so every later store to SRAM takes the slow path
// again and self-modifying code runs the new code. Code in flash is unaffected (flash is not
// writable by the CPU; its entries are never touched).
//
// Guards: the fast path is used only when uc_version() is 2.0.1, the loaded libunicorn.so has the
// build-id of Debian 12's libunicorn2 2.0.1.post1-1+b1, dlsym finds every function needed, and a
// start-up self-test in a scratch engine passes (a store loop that must hit an interposed fill;
// code in SRAM rewritten after fast stores that must run the new code). Otherwise the
// interposed functions only jump to the library's own (the arguments untouched, whatever the
// library's version), one line on stderr says that RAM stores are slow, and emulation is simply
// slower. On hosts other than x86-64 nothing is interposed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct uc_struct;

namespace core {

class FastRamStores {
public:
    // Whether this process's Unicorn passed every guard: evaluated once, on first use. When it
    // did not, `reason` says why (and the first call printed it to stderr).
    struct Status {
        bool supported = false; // the Unicorn it was made for (version, build-id, symbols)
        bool usable = false;    // ... and the self-test passed
        std::string reason;
    };
    static const Status &status();

    // Attaches an engine whose SRAM is [base, base + size) at host memory `host` (mapped with
    // uc_mem_map_ptr). nullptr when the guards failed: the engine then runs as plain Unicorn.
    static std::unique_ptr<FastRamStores> attach(uc_struct *uc, uint32_t base, uint32_t size, void *host);
    ~FastRamStores();
    FastRamStores(const FastRamStores &) = delete;
    FastRamStores &operator=(const FastRamStores &) = delete;

    // Still fast: no code has been translated from this engine's SRAM.
    bool active() const { return fast_; }
    // TLB fills of SRAM pages whose stores were put on the fast path.
    uint64_t fastFills() const { return fastFills_; }

    // Held around uc_emu_start(): TLB fills on this thread belong to `engine` (may be nullptr).
    class Running {
    public:
        explicit Running(FastRamStores *engine);
        ~Running();
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;

    private:
        FastRamStores *previous_;
    };

    // The start-up self-test, for tests: with a fault injected it must fail. Returns "" when it
    // passed, else what went wrong. Needs the static guards (version, build-id, symbols) to pass.
    enum class Fault {
        kNone,
        kNoFastFills, // fills are seen but never marked: as if the interposition had no effect
        kNoCodeWatch, // code translated from SRAM goes unnoticed: stores stay fast
    };
    static std::string selfTest(Fault fault);

    // Internal: called from the interposed functions.
    void onFill(void *cpu, uint32_t vaddr, int prot);
    void onCodePage(uc_struct *uc, uint64_t ramAddr);

private:
    FastRamStores(uc_struct *uc, uint32_t base, uint32_t size, uint64_t ramBase, Fault fault);
    static std::unique_ptr<FastRamStores> make(uc_struct *uc, uint32_t base, uint32_t size, void *host, Fault fault);
    void stop();

    uc_struct *uc_;
    uint32_t base_, size_;
    uint64_t ramBase_; // the SRAM's offset in the engine's RAM address space
    Fault fault_;
    void *cpu_ = nullptr; // the engine's CPUState, learnt from its first fill
    bool fast_ = true;
    uint64_t fastFills_ = 0;
};

} // namespace core
