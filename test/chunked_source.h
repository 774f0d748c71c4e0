#ifndef WINDOWCOUNT_CHUNKED_SOURCE_H_
#define WINDOWCOUNT_CHUNKED_SOURCE_H_

// A stand-in for standard input, for the tests, the fuzz target and the
// benchmarks: bytes in memory, served as a ReadFn in chunks of a chosen size.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace windowcount {

// Serves `text` in chunks of at most `chunk` bytes, in order as a ReadFn or
// at any offset as a ReadAtFn (which may be called from several threads at
// once). Each entry of `failures` makes the read in order with that index
// (from 0) fail with that errno instead; every read, in order or not, that
// would serve the byte at `bad_from` or a later one fails with EIO.
struct ChunkedSource {
  std::string_view text;
  std::size_t chunk = std::numeric_limits<std::size_t>::max();
  std::vector<std::pair<int, int>> failures = {};  // (read index, errno)
  std::size_t bad_from = std::numeric_limits<std::size_t>::max();
  std::size_t offset = 0;
  int reads = 0;

  static std::ptrdiff_t read(void* context, char* buffer, std::size_t size) {
    auto& self = *static_cast<ChunkedSource*>(context);
    const int index = self.reads++;
    for (const auto& [at, error] : self.failures) {
      if (at == index) {
        errno = error;
        return -1;
      }
    }
    const std::ptrdiff_t n = self.serve(self.offset, buffer, size);
    if (n > 0) self.offset += static_cast<std::size_t>(n);
    return n;
  }

  static std::ptrdiff_t read_at(void* context, std::int64_t offset,
                                char* buffer, std::size_t size) {
    return static_cast<const ChunkedSource*>(context)->serve(
        static_cast<std::size_t>(offset), buffer, size);
  }

 private:
  std::ptrdiff_t serve(std::size_t from, char* buffer, std::size_t size) const {
    if (from >= text.size()) return 0;
    const std::size_t n = std::min({size, chunk, text.size() - from});
    if (from + n > bad_from) {
      errno = EIO;
      return -1;
    }
    std::memcpy(buffer, text.data() + from, n);
    return static_cast<std::ptrdiff_t>(n);
  }
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_CHUNKED_SOURCE_H_
