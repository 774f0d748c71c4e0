#ifndef WINDOWCOUNT_READ_NEGATIVE_RUNS_H_
#define WINDOWCOUNT_READ_NEGATIVE_RUNS_H_

// Which runs of digits of a block are negative, for the scans that read
// blocks 64 bytes apart. Internal linkage, as in block_scan.h.

#include <cstdint>

namespace windowcount {
namespace {

struct NegativeRuns {
  std::uint64_t lasts;  // bit i: byte i is the last digit of a negative run
  // 1 if a negative run reaches the block's last byte: if it goes on, the
  // next block's `negative_in`.
  std::uint64_t carry;
};

// `digit` marks the block's digits, `first` the first digit of each negative
// run that starts in it (a '-' right before), and `negative_in` is 1 if a
// negative run goes on into the block from the one before. Adding a run's
// first digit's bit carries through the run, and out of the block into the
// next one's; the byte after a run that ends in the last byte is bit 64, the
// carry.
inline NegativeRuns negative_runs(std::uint64_t digit, std::uint64_t first,
                                  std::uint64_t negative_in) {
  const std::uint64_t partial = digit + first;
  const std::uint64_t sum = partial + negative_in;
  const std::uint64_t carry =
      static_cast<std::uint64_t>((partial < digit) | (sum < partial));
  return {((sum & ~digit) >> 1) | (carry << 63), carry};
}

}  // namespace
}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_NEGATIVE_RUNS_H_
