#ifndef WINDOWCOUNT_READ_SCANS_H_
#define WINDOWCOUNT_READ_SCANS_H_

#include "read/scan_fn.h"
#include "sys/variants.h"

namespace windowcount {

using Scan = Variant<ScanFn>;

// The block scans built for this processor family, best first; the last one
// runs everywhere.
const VariantList<ScanFn>& scans();

}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_SCANS_H_
