// The branch-free loop: conditional moves in place of the loop's
// data-dependent branch, which input that shrinks the window at random
// mispredicts. On x86-64 the moves are written out, since compilers keep the
// branch here.

#include "count/steps.h"

namespace windowcount {

void count_cmov(WindowState& state, const std::int32_t* values, std::size_t end,
                std::int32_t m) {
  branch_free_steps(state, values, end, end, m);
}

}  // namespace windowcount
