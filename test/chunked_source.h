#ifndef WINDOWCOUNT_CHUNKED_SOURCE_H_
#define WINDOWCOUNT_CHUNKED_SOURCE_H_

// A stand-in for standard input, for the tests, the fuzz target and the
// benchmarks: bytes in memory, served as a ReadFn in chunks of a chosen size.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace windowcount {

// Serves `text` in chunks of at most `chunk` bytes. Each entry of `failures`
// makes the read with that index (from 0) fail with that errno instead.
struct ChunkedSource {
  std::string_view text;
  std::size_t chunk = std::numeric_limits<std::size_t>::max();
  std::vector<std::pair<int, int>> failures = {};  // (read index, errno)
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
    const std::size_t n =
        std::min({size, self.chunk, self.text.size() - self.offset});
    if (n != 0) std::memcpy(buffer, self.text.data() + self.offset, n);
    self.offset += n;
    return static_cast<std::ptrdiff_t>(n);
  }
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_CHUNKED_SOURCE_H_
