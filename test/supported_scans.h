#ifndef WINDOWCOUNT_TEST_SUPPORTED_SCANS_H_
#define WINDOWCOUNT_TEST_SUPPORTED_SCANS_H_

#include <string>
#include <vector>

#include "scans.h"

namespace windowcount {

// The scans this processor runs, for the tests that run once with each.
inline std::vector<const Scan*> supported_scans() {
  std::vector<const Scan*> supported;
  for (const Scan& scan : scans()) {
    if (scan.supported()) supported.push_back(&scan);
  }
  return supported;
}

inline std::string scan_name(const Scan* scan) {
  return std::string(scan->name);
}

}  // namespace windowcount

#endif  // WINDOWCOUNT_TEST_SUPPORTED_SCANS_H_
