// The lists of scans and kernels as the build holds them: their names in
// order, and the check that says whether this processor runs each. A variant
// of an instruction set is listed exactly where the one compile gate of
// sys/instruction_sets.h holds, and asks that set's check.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "count/window_count.h"
#include "read/scans.h"
#include "sys/cpu_features.h"
#include "sys/instruction_sets.h"
#include "sys/variants.h"

namespace windowcount {
namespace {

using Entries = std::vector<std::pair<std::string, bool (*)()>>;

template <class Fn>
Entries entries(const VariantList<Fn>& list) {
  Entries found;
  for (const Variant<Fn>& variant : list.all()) {
    found.emplace_back(std::string(variant.name), variant.supported);
  }
  return found;
}

TEST(VariantLists, NamesInOrderWithTheirChecks) {
#if defined(WINDOWCOUNT_X86_64)
  const Entries want_scans = {{"avx512", cpu_has_avx512},
                              {"avx2", cpu_has_avx2},
                              {"ssse3", cpu_has_ssse3},
                              {"sse2", always_supported},
                              {"portable", always_supported}};
  const Entries want_kernels = {{"avx512", cpu_has_avx512bw},
                                {"avx2", cpu_has_avx2popcnt},
                                {"batch", always_supported},
                                {"cmov", always_supported},
                                {"plain", always_supported}};
#elif defined(WINDOWCOUNT_ARM64)
  const Entries want_scans = {{"neon", always_supported},
                              {"portable", always_supported}};
  const Entries want_kernels = {{"neon", always_supported},
                                {"batch", always_supported},
                                {"cmov", always_supported},
                                {"plain", always_supported}};
#else
  const Entries want_scans = {{"portable", always_supported}};
  const Entries want_kernels = {{"batch", always_supported},
                                {"cmov", always_supported},
                                {"plain", always_supported}};
#endif
#if !defined(WINDOWCOUNT_X86_64)
  EXPECT_FALSE(cpu_has_avx2());
  EXPECT_FALSE(cpu_has_avx512());
  EXPECT_FALSE(cpu_has_ssse3());
  EXPECT_FALSE(cpu_has_avx512bw());
  EXPECT_FALSE(cpu_has_avx2popcnt());
#endif
  EXPECT_EQ(entries(scans()), want_scans);
  EXPECT_EQ(entries(count_kernels()), want_kernels);
}

}  // namespace
}  // namespace windowcount
