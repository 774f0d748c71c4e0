/*
 * Lists the block scans built for this processor family, best first, each with a test of whether
 * this processor runs it. best_scan runs those tests in order once, on its first call, and keeps
 * the first that passes; find_scan matches a name and also refuses a scan this processor cannot
 * run.
 */
#include "scans.h"

#include <algorithm>
#include <iterator>

#include "cpu.h"

namespace windowcount {

// Each defined in scan_<name>.cpp, compiled for that instruction set.
std::size_t scan_portable(const char*& pos, const char* end,
                          std::span<std::int32_t> values);
#if defined(__x86_64__) || defined(_M_X64)
std::size_t scan_avx512(const char*& pos, const char* end,
                        std::span<std::int32_t> values);
std::size_t scan_avx2(const char*& pos, const char* end,
                      std::span<std::int32_t> values);
std::size_t scan_sse2(const char*& pos, const char* end,
                      std::span<std::int32_t> values);
#endif

namespace {

bool always() { return true; }

constexpr Scan kScans[] = {
#if defined(__x86_64__) || defined(_M_X64)
    {"avx512", cpu_has_avx512, scan_avx512},
    {"avx2", cpu_has_avx2, scan_avx2},
    {"sse2", always, scan_sse2},
#endif
    {"portable", always, scan_portable},
};

}  // namespace

std::span<const Scan> scans() { return kScans; }

const Scan& best_scan() {
  // The last scan runs everywhere.
  static const Scan& best =
      *std::find_if(std::begin(kScans), std::end(kScans) - 1,
                    [](const Scan& scan) { return scan.supported(); });
  return best;
}

const Scan* find_scan(std::string_view name) {
  for (const Scan& scan : kScans) {
    if (scan.name == name && scan.supported()) return &scan;
  }
  return nullptr;
}

}  // namespace windowcount
