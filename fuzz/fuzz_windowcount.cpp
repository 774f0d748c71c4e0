// Fuzz target: feeds arbitrary bytes through the reader and the count, in
// chunks of a size the input picks, and checks the outcome against the slow
// reference.
//
// The first byte picks the chunk size and the buffer size; the rest is the
// program's standard input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "counter.h"
#include "int_reader.h"
#include "reference.h"
#include "window_count.h"

namespace {

constexpr std::size_t kStoreSize = 4096;

struct Chunks {
  std::string_view text;
  std::size_t chunk;
  static std::ptrdiff_t read(void* context, char* buffer, std::size_t size) {
    auto& self = *static_cast<Chunks*>(context);
    std::size_t n = size < self.chunk ? size : self.chunk;
    if (n > self.text.size()) n = self.text.size();
    std::memcpy(buffer, self.text.data(), n);
    self.text.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }
};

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

  static std::vector<std::int32_t> store(kStoreSize);
  std::fill(store.begin(), store.end(), -1);
  std::vector<char> buffer(capacity + windowcount::IntReader::kReserved);
  Chunks source{input, chunk};
  windowcount::IntReader reader(Chunks::read, &source, buffer);
  const windowcount::Outcome got = windowcount::count_input(reader, store);
  const windowcount::reference::Result want =
      windowcount::reference::run(input, kStoreSize);

  const bool same =
      got.ok == want.ok &&
      (got.ok ? got.count == want.count : want.message == got.message.data());
  if (!same) {
    std::fprintf(stderr, "mismatch: got %s %d \"%s\", want %s %d \"%s\"\n",
                 got.ok ? "ok" : "error", got.count, got.message.data(),
                 want.ok ? "ok" : "error", want.count, want.message.c_str());
    std::abort();
  }
  // Every kernel, fed the values in chunks of 1 to 64 that the input picks.
  for (const windowcount::CountKernel& kernel : windowcount::count_kernels()) {
    if (!want.ok || !kernel.supported()) continue;
    windowcount::WindowState state;
    for (std::size_t k = 0; state.right < want.values.size(); ++k) {
      const std::size_t step = k < size ? data[k] % 64u + 1 : 64;
      kernel.advance(state, want.values.data(),
                     std::min(want.values.size(), state.right + step), want.m);
    }
    if (windowcount::count_result(state) != want.count) {
      std::fprintf(stderr, "kernel %s: got %d, want %d\n", kernel.name,
                   windowcount::count_result(state), want.count);
      std::abort();
    }
  }
  return 0;
}
