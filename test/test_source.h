#ifndef WINDOWCOUNT_TEST_SOURCE_H_
#define WINDOWCOUNT_TEST_SOURCE_H_

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "int_reader.h"

namespace windowcount::testing_support {

// Serves a string in chunks of at most `chunk` bytes. Each entry of `errors`
// makes the read with that index (0-based) fail with that errno instead.
struct StringSource {
  explicit StringSource(std::string text_, std::size_t chunk_ = 1 << 20,
                        std::vector<std::pair<int, int>> errors_ = {})
      : text(std::move(text_)), chunk(chunk_), errors(std::move(errors_)) {}

  std::string text;
  std::size_t chunk;
  std::vector<std::pair<int, int>> errors;  // (read index, errno)
  std::size_t offset = 0;
  int reads = 0;

  static std::ptrdiff_t read(void* context, char* buffer, std::size_t size) {
    auto& self = *static_cast<StringSource*>(context);
    const int index = self.reads++;
    for (const auto& [at, error] : self.errors) {
      if (at == index) {
        errno = error;
        return -1;
      }
    }
    const std::size_t n =
        std::min({size, self.chunk, self.text.size() - self.offset});
    std::memcpy(buffer, self.text.data() + self.offset, n);
    self.offset += n;
    return static_cast<std::ptrdiff_t>(n);
  }
};

}  // namespace windowcount::testing_support

#endif  // WINDOWCOUNT_TEST_SOURCE_H_
