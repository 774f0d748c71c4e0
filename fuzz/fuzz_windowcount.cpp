// Fuzz target: feeds arbitrary bytes through the program's read-and-count
// entry with each block scan and each count kernel this processor runs, in
// chunks of a size the input picks, and checks each outcome against the slow
// reference; then feeds each kernel the reference's values in random splits.
//
// The first byte picks the chunk size and the buffer size; the rest is the
// program's standard input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "chunked_source.h"
#include "count/window_count.h"
#include "read/input.h"
#include "read/scans.h"
#include "reference.h"
#include "run/count_input.h"

namespace {

constexpr std::size_t kStoreSize = 4096;

void print(const char* what, const windowcount::InputError& error,
           std::int32_t count) {
  std::fprintf(
      stderr, "%s: kind %d, field %d, n %d, index %u, errno %d, count %d\n",
      what, static_cast<int>(error.kind), static_cast<int>(error.field),
      int{error.n}, static_cast<unsigned>(error.index), error.error_number,
      int{count});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t shape = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1),
                               size - 1);
  // Chunks of 1 to 16 bytes or whole; buffers of 1 to 8 bytes or 64 KiB.
  const std::size_t chunk = (shape & 0x10) != 0 ? (shape & 0x0F) + 1u : size;
  const std::size_t capacity = (shape & 0x80) != 0
                                   ? (shape >> 5 & 0x03) * 2u + 1u
                                   : std::size_t{1} << 16;
  const windowcount::reference::Result want =
      windowcount::reference::run(input, kStoreSize);

  static std::vector<std::int32_t> store(kStoreSize);
  std::vector<char> buffer(capacity + windowcount::kChunkReserved);
  for (const windowcount::Scan& scan : windowcount::scans().all()) {
    for (const windowcount::CountKernel& kernel :
         windowcount::count_kernels().all()) {
      if (!scan.supported() || !kernel.supported()) continue;
      std::fill(store.begin(), store.end(), -1);
      windowcount::ChunkedSource source{input, chunk};
      const windowcount::RunOptions options{
          .scan = scan.fn,
          .count = kernel.fn,
          .threads = 1,
          .max_values = static_cast<std::int32_t>(kStoreSize)};
      const windowcount::Counted got = windowcount::count_input(
          {.read = windowcount::ChunkedSource::read, .context = &source},
          options, {buffer, {}, store});
      const std::int32_t count =
          got.error.kind == windowcount::InputErrorKind::kNone ? got.count : 0;
      if (got.error != want.error || count != want.count) {
        std::fprintf(stderr, "mismatch with the %.*s scan and %.*s count\n",
                     static_cast<int>(scan.name.size()), scan.name.data(),
                     static_cast<int>(kernel.name.size()), kernel.name.data());
        print("got", got.error, count);
        print("want", want.error, want.count);
        std::abort();
      }
    }
  }
  // Every kernel, fed the values in chunks of 1 to 64 that the input picks.
  for (const windowcount::CountKernel& kernel :
       windowcount::count_kernels().all()) {
    if (want.error.kind != windowcount::InputErrorKind::kNone ||
        !kernel.supported()) {
      continue;
    }
    windowcount::WindowState state;
    for (std::size_t k = 0; state.right < want.values.size(); ++k) {
      const std::size_t step = k < size ? data[k] % 64u + 1 : 64;
      kernel.fn(state, want.values.data(),
                std::min(want.values.size(), state.right + step), want.m);
    }
    if (windowcount::count_result(state) != want.count) {
      std::fprintf(stderr, "kernel %.*s: got %d, want %d\n",
                   static_cast<int>(kernel.name.size()), kernel.name.data(),
                   windowcount::count_result(state), want.count);
      std::abort();
    }
  }
  return 0;
}
