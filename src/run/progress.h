#ifndef WINDOWCOUNT_RUN_PROGRESS_H_
#define WINDOWCOUNT_RUN_PROGRESS_H_

// How far a run has come, noted by the threads that read and parse, for a
// display that another thread draws now and then. Every count is a relaxed
// atomic: the display only shows them, and orders nothing by them.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "read/int_reader.h"

namespace windowcount {

struct Progress {
  // The values to read (n, or 0 if n < 0), or -1 until the header is in.
  std::atomic<std::int64_t> n{-1};
  // The values parsed so far.
  std::atomic<std::uint64_t> values{0};
  // The bytes read in order from where the input starts, and the furthest
  // byte that a read at an offset has reached from there (a file read in
  // blocks): the input is read that far.
  std::atomic<std::uint64_t> bytes_in_order{0};
  std::atomic<std::uint64_t> bytes_reached{0};
};

namespace progress_detail {
inline void raise_to(std::atomic<std::uint64_t>& count, std::uint64_t value) {
  std::uint64_t seen = count.load(std::memory_order_relaxed);
  while (seen < value &&
         !count.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}
}  // namespace progress_detail

// Each of these does nothing if `progress` is null: no display was asked for.

// The header is in: `n` values to read.
inline void note_values_to_read(Progress* progress, std::size_t n) {
  if (progress == nullptr) return;
  progress->n.store(static_cast<std::int64_t>(n), std::memory_order_relaxed);
}

// The values that `in` reads are noted as it reads them, before each read of
// input it may wait for: a display shows the values parsed so far, not only
// those handed on with the last block.
inline void note_values_as_read(Progress* progress, IntReader& in) {
  if (progress == nullptr) return;
  in.tally_values(&progress->values);
}

// Values [0, end) are in, read in order.
inline void note_values_in(Progress* progress, std::size_t end) {
  if (progress == nullptr) return;
  progress_detail::raise_to(progress->values, end);
}

// `count` more values are in, parsed in a block of their own.
inline void note_values_parsed(Progress* progress, std::size_t count) {
  if (progress == nullptr) return;
  progress->values.fetch_add(count, std::memory_order_relaxed);
}

// `count` more bytes are read in order.
inline void note_bytes_read(Progress* progress, std::size_t count) {
  if (progress == nullptr) return;
  progress->bytes_in_order.fetch_add(count, std::memory_order_relaxed);
}

// A read at an offset has reached `end` bytes from where the input starts.
inline void note_bytes_reached(Progress* progress, std::uint64_t end) {
  if (progress == nullptr) return;
  progress_detail::raise_to(progress->bytes_reached, end);
}

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_PROGRESS_H_
