/*
 * Platform-specific, unbuffered I/O on descriptors 0, 1 and 2. On Windows it sets binary mode,
 * caps each read or write at INT_MAX bytes and loops writes until every byte is out. Elsewhere it
 * caps at SSIZE_MAX and retries writes that a signal interrupted. It also tests whether standard
 * input is a regular file and, on Linux, asks for huge pages.
 */
#include "raw_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace windowcount {

#if defined(_WIN32)

void use_binary_stdio() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

std::ptrdiff_t read_stdin(void*, char* buffer, std::size_t size) {
  // _read takes an unsigned count of at most INT_MAX, so a larger request is cut and the caller
  // sees a short read and reads again.
  const auto chunk =
      static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
  return _read(0, buffer, chunk);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const auto chunk =
        static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
    const int written = _write(fd, data, chunk);
    // _write has set errno; unlike the POSIX loop, nothing is retried here.
    if (written < 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

#else

void use_binary_stdio() {}

std::ptrdiff_t read_stdin(void*, char* buffer, std::size_t size) {
  return ::read(0, buffer, std::min<std::size_t>(size, SSIZE_MAX));
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ::ssize_t written =
        ::write(fd, data, std::min<std::size_t>(size, SSIZE_MAX));
    if (written < 0) {
      // An interrupted write moved no bytes, so the same data and size are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

#endif

bool stdin_is_regular_file() {
#if defined(_WIN32)
  struct _stat64 info;
  return _fstat64(0, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat info;
  return fstat(0, &info) == 0 && S_ISREG(info.st_mode);
#endif
}

void prefer_huge_pages([[maybe_unused]] void* data,
                       [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Rounds up to a whole multiple of kHugePageAlignment, which the mask needs to be a power of
  // two: with an alignment of 16, a size of 20 gives (20 + 15) & ~15 = 32.
  const std::size_t rounded =
      (size + kHugePageAlignment - 1) & ~(kHugePageAlignment - 1);
  ::madvise(data, rounded, MADV_HUGEPAGE);
#endif
}

}  // namespace windowcount
