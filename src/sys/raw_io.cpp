/*
 * Implements the platform calls behind the program's output, arguments and memory hints. On
 * Windows they set binary mode, test for a console and convert UTF-16 to UTF-8; elsewhere binary
 * mode is a no-op and the terminal test is isatty. write_all() loops over a per-platform
 * write_some(), which caps each write at what one system call accepts. Huge-page hints, page
 * faulting and fault timing act only on Linux.
 */
#include "sys/raw_io.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <limits>

#include "sys/windows_api.h"

#if defined(_WIN32)
#include <io.h>
#else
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

namespace {
// One write of up to `size` bytes: the bytes written, or -1 with errno set.
std::ptrdiff_t write_some(int fd, const char* data, std::size_t size) {
  // _write takes an unsigned count and returns an int, so each call is capped at INT_MAX bytes;
  // write_all() loops over the rest.
  return _write(fd, data,
                static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}
}  // namespace

bool is_terminal(int fd) { return _isatty(fd) != 0; }

std::string to_utf8(const wchar_t* text) {
  // With length -1 and no buffer, the call returns the size including the terminating null: "ab"
  // gives 3. pop_back() below drops that null, leaving 2.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr,
                      nullptr);
  utf8.pop_back();
  return utf8;
}

#else

void use_binary_stdio() {}

bool is_terminal(int fd) { return ::isatty(fd) != 0; }

namespace {
// One write of up to `size` bytes, made again if a signal stops it: the
// bytes written, or -1 with errno set.
std::ptrdiff_t write_some(int fd, const char* data, std::size_t size) {
  for (;;) {
    const ::ssize_t written =
        ::write(fd, data, std::min<std::size_t>(size, SSIZE_MAX));
    if (written >= 0 || errno != EINTR) return written;
  }
}
}  // namespace

#endif

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const std::ptrdiff_t written = write_some(fd, data, size);
    if (written < 0) return false;
    // A write that accepts nothing would loop forever, so it ends as an error.
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void prefer_huge_pages([[maybe_unused]] void* data,
                       [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // madvise is given whole huge pages: 1 MiB becomes 2 MiB, and 3 MiB becomes 4 MiB.
  const std::size_t rounded =
      (size + kHugePageAlignment - 1) & ~(kHugePageAlignment - 1);
  ::madvise(data, rounded, MADV_HUGEPAGE);
#endif
}

std::uint32_t page_fault_time() {
#if defined(__linux__)
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kPages = 4;
  void* const mapped = ::mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return 0;
  auto* const pages = static_cast<volatile char*>(mapped);
  // The fastest of the pages: the first may also wait for the page table.
  std::int64_t fastest = std::numeric_limits<std::int32_t>::max();
  for (std::size_t k = 0; k < kPages; ++k) {
    const auto start = std::chrono::steady_clock::now();
    // The volatile write cannot be dropped, so each page faults in at this point.
    pages[k * kPage] = 1;
    const auto took = std::chrono::steady_clock::now() - start;
    fastest = std::min<std::int64_t>(
        fastest,
        std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
  }
  ::munmap(mapped, kPages * kPage);
  return static_cast<std::uint32_t>(std::max<std::int64_t>(fastest, 1));
#else
  return 0;
#endif
}

bool fault_in([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Faults the pages in as writable without storing to them; any failure, or a kernel without this
  // flag, gives false.
  return ::madvise(data, size, MADV_POPULATE_WRITE) == 0;
#else
  return false;
#endif
}

}  // namespace windowcount
