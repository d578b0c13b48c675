// Both images as linked: no fused multiply-add the source did not ask for. The firmware's modules
// are built without floating-point contraction on both trees (the host compiler would not fuse
// a*b+c; the Cortex-M4F's VFMA would round it once instead of twice), so that host tests and the
// images compute the same bits. Skipped when the arm tree has not been built.
#include <gtest/gtest.h>

#include <capstone/capstone.h>

#include <string>

#include "elf_image.h"

namespace {

class FpContraction : public ::testing::TestWithParam<const char *> {};

// Functions whose fused operations are written out: the navigation filter's fast arithmetic
// (zupt/nav_fastmath.h) calls fmaf, correctly rounded on the host too, so both trees agree; the
// navigation step expands the strapdown and the state correction that use it.
bool fusedOnPurpose(const std::string &function) {
    for (const char *f : {"correct_navigation_states", "initialize_navigation_algorithm",
                          "strapdown_mechanisation_equations", "navigation_step"})
        if (function == f) return true;
    return false;
}

TEST_P(FpContraction, NoFusedMultiplyAddInTheImage) {
    const std::string path = std::string(VOREL_ARM_BUILD_DIR) + "/" + GetParam();
    std::optional<ElfImage> elf = ElfImage::load(path);
    if (!elf) GTEST_SKIP() << path << " not built (build the arm tree first)";
    csh cs;
    ASSERT_EQ(cs_open(CS_ARCH_ARM, cs_mode(CS_MODE_THUMB | CS_MODE_MCLASS), &cs), CS_ERR_OK);
    cs_option(cs, CS_OPT_SKIPDATA, CS_OPT_ON); // literal pools inside functions are skipped
    size_t decoded = 0, floatOps = 0;
    std::string fused;
    for (const auto &[name, sym] : elf->functions()) {
        const uint32_t start = sym.value & ~1u;
        const std::vector<uint8_t> code = elf->bytes(start, sym.size);
        if (code.empty()) continue;
        cs_insn *insn = nullptr;
        const size_t n = cs_disasm(cs, code.data(), code.size(), start, 0, &insn);
        for (size_t i = 0; i < n; ++i) {
            const std::string m = insn[i].mnemonic;
            const bool isFused = m.rfind("vfma", 0) == 0 || m.rfind("vfms", 0) == 0 ||
                                 m.rfind("vfnma", 0) == 0 || m.rfind("vfnms", 0) == 0;
            if (isFused && !fusedOnPurpose(name)) fused += "\n  " + name + ": " + m + " " + insn[i].op_str;
            if (m.rfind("vmul", 0) == 0 || m.rfind("vadd", 0) == 0) ++floatOps;
        }
        decoded += n;
        cs_free(insn, n);
    }
    cs_close(&cs);
    EXPECT_GT(decoded, 1000u) << "the image's code was read";
    EXPECT_GT(floatOps, 0u) << "the image does floating point at all";
    EXPECT_TRUE(fused.empty()) << "fused multiply-add in " << GetParam() << ":" << fused;
}

INSTANTIATE_TEST_SUITE_P(Images, FpContraction, ::testing::Values("VOREL-v4.elf", "fpuprobe.elf"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                             std::string n = p.param;
                             return n.substr(0, n.find('.')) == "VOREL-v4" ? std::string("VOREL_v4")
                                                                            : n.substr(0, n.find('.'));
                         });

} // namespace
