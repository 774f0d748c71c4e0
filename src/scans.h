#ifndef WINDOWCOUNT_SCANS_H_
#define WINDOWCOUNT_SCANS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace windowcount {

// A block scan: the reader's fast path. Reads values while the input from
// `pos` is plain (integers apart from white space, each followed by a byte
// before `end`, where a sentinel stands), returns how many it read and leaves
// `pos` where a byte-by-byte reader must take over. See block_scan.h.
using ScanFn = std::size_t (*)(const char*& pos, const char* end,
                               std::span<std::int32_t> values);

struct Scan {
  std::string_view name;
  bool (*supported)();  // whether this processor runs it
  ScanFn run;
};

// The scans built for this processor family, best first; the last one runs
// everywhere.
std::span<const Scan> scans();

// The best scan this processor runs.
const Scan& best_scan();

// The scan named `name` if this processor runs it, or nullptr.
const Scan* find_scan(std::string_view name);

}  // namespace windowcount

#endif  // WINDOWCOUNT_SCANS_H_
