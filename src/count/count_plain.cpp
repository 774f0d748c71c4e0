// The plain two-index loop, for any processor.

#include "count/steps.h"

namespace windowcount {

void count_plain(WindowState& state, const std::int32_t* values,
                 std::size_t end, std::int32_t m) {
  plain_steps(state, values, end, m);
}

}  // namespace windowcount
