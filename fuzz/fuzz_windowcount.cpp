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
  std::fprintf(stderr,
               "%s: kind %d, field %d, n %d, index %u, errno %d, offset %llu, "
               "token %.*s%s, count %d\n",
               what, static_cast<int>(error.kind),
               static_cast<int>(error.field), int{error.n},
               static_cast<unsigned>(error.index), error.error_number,
               static_cast<unsigned long long>(error.offset),
               static_cast<int>(error.token.size), error.token.bytes,
               error.token.cut ? "..." : "", int{count});
}

// Whether `got` is the error `want`. A token that is not an integer shows
// as far as it was read: where the input came in more than one chunk, its
// bytes up to the chunk's end.
bool same_error(windowcount::InputError got, windowcount::InputError want,
                bool one_chunk) {
  const bool not_integer =
      got.kind == windowcount::InputErrorKind::kNotInteger ||
      got.kind == windowcount::InputErrorKind::kValueNotInteger;
  if (!one_chunk && not_integer &&
      want.token.text().starts_with(got.token.text()) && got.token.size > 0) {
    got.token = want.token;
  }
  return got == want;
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
  const bool one_chunk = chunk >= input.size() && capacity >= input.size();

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
      if (!same_error(got.error, want.error, one_chunk) ||
          count != want.count) {
        std::fprintf(stderr, "mismatch with the %.*s scan and %.*s count\n",
                     static_cast<int>(scan.name.size()), scan.name.data(),
                     static_cast<int>(kernel.name.size()), kernel.name.data());
        print("got", got.error, count);
        print("want", want.error, want.count);
        std::abort();
      }
    }
  }
  // Strict reads, with the best scan and kernel.
  {
    const windowcount::reference::Result strict =
        windowcount::reference::run(input, kStoreSize, true);
    windowcount::ChunkedSource source{input, chunk};
    const windowcount::RunOptions options{
        .scan = windowcount::scans().best().fn,
        .count = windowcount::count_kernels().best().fn,
        .threads = 1,
        .max_values = static_cast<std::int32_t>(kStoreSize),
        .strict = true};
    const windowcount::Counted got = windowcount::count_input(
        {.read = windowcount::ChunkedSource::read, .context = &source}, options,
        {buffer, {}, store});
    const std::int32_t count =
        got.error.kind == windowcount::InputErrorKind::kNone ? got.count : 0;
    if (!same_error(got.error, strict.error, one_chunk) ||
        count != strict.count) {
      std::fprintf(stderr, "mismatch with strict reads\n");
      print("got", got.error, count);
      print("want", strict.error, strict.count);
      std::abort();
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
