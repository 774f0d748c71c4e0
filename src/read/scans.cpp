/*
 * Lists the block scans built for this processor family, each with a name, a support check and its
 * entry point, from the widest instruction set down to the portable scan.
 */
#include "read/scans.h"

#include "sys/cpu_features.h"

namespace windowcount {
namespace {

constexpr Scan kScans[] = {
#if defined(WINDOWCOUNT_X86_64)
    {"avx512", cpu_has_avx512, scan_avx512},
    {"avx2", cpu_has_avx2, scan_avx2},
    {"ssse3", cpu_has_ssse3, scan_ssse3},
    {"sse2", always_supported, scan_sse2},
#endif
#if defined(WINDOWCOUNT_ARM64)
    {"neon", always_supported, scan_neon},
#endif
    {"portable", always_supported, scan_portable},
};

constexpr VariantList<ScanFn> kScanList{kScans};

}  // namespace

const VariantList<ScanFn>& scans() { return kScanList; }

}  // namespace windowcount
