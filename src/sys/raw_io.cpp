#include "sys/raw_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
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
  const auto chunk =
      static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
  return _read(0, buffer, chunk);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const auto chunk =
        static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
    const int written = _write(fd, data, chunk);
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

namespace {

std::wstring to_utf16(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
  wide.pop_back();
  return wide;
}

}  // namespace

std::string to_utf8(const wchar_t* text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr,
                      nullptr);
  utf8.pop_back();
  return utf8;
}

bool open_as_stdin(const char* path) {
  const int fd = _wopen(to_utf16(path).c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return false;
  if (fd != 0) {
    if (_dup2(fd, 0) != 0) return false;
    _close(fd);
  }
  return true;
}

std::int64_t stdin_file_offset() {
  struct _stat64 status;
  if (_fstat64(0, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
    return -1;
  }
  return _lseeki64(0, 0, SEEK_CUR);
}

void seek_stdin(std::int64_t offset) { _lseeki64(0, offset, SEEK_SET); }

bool stdin_is_terminal() { return _isatty(0) != 0; }

std::ptrdiff_t read_stdin_at(std::int64_t offset, char* buffer,
                             std::size_t size) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(0));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle, buffer, chunk, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

std::int64_t stdin_file_size() {
  struct _stat64 status;
  if (_fstat64(0, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
    return -1;
  }
  return status.st_size;
}

#else

void use_binary_stdio() {}

namespace {

bool would_block(int error) {
#if EAGAIN == EWOULDBLOCK
  return error == EAGAIN;
#else
  return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

}  // namespace

std::ptrdiff_t read_stdin(void*, char* buffer, std::size_t size) {
  for (;;) {
    const ::ssize_t got =
        ::read(0, buffer, std::min<std::size_t>(size, SSIZE_MAX));
    if (got >= 0 || !would_block(errno)) return got;
    // O_NONBLOCK came with the descriptor: wait as a blocking read would.
    ::pollfd ready{0, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ::ssize_t written =
        ::write(fd, data, std::min<std::size_t>(size, SSIZE_MAX));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool open_as_stdin(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  if (fd != 0) {
    if (::dup2(fd, 0) != 0) return false;
    ::close(fd);
  }
  return true;
}

std::int64_t stdin_file_offset() {
  struct ::stat status;
  if (::fstat(0, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return ::lseek(0, 0, SEEK_CUR);
}

void seek_stdin(std::int64_t offset) {
  ::lseek(0, static_cast< ::off_t>(offset), SEEK_SET);
}

bool stdin_is_terminal() { return ::isatty(0) != 0; }

std::ptrdiff_t read_stdin_at(std::int64_t offset, char* buffer,
                             std::size_t size) {
  for (;;) {
    const ::ssize_t got =
        ::pread(0, buffer, std::min<std::size_t>(size, SSIZE_MAX),
                static_cast< ::off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::int64_t stdin_file_size() {
  struct ::stat status;
  if (::fstat(0, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

#endif

void prefer_huge_pages([[maybe_unused]] void* data,
                       [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::size_t rounded =
      (size + kHugePageAlignment - 1) & ~(kHugePageAlignment - 1);
  ::madvise(data, rounded, MADV_HUGEPAGE);
#endif
}

}  // namespace windowcount
