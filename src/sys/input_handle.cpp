/*
 * Wraps one open file descriptor: opening a path for reading, reads in order or at an offset,
 * whether it is a regular file or a terminal, its size, position and seeks, on Windows through the
 * C runtime and Win32 and elsewhere through POSIX. Each read asks the system for at most what one
 * call takes, so it may return fewer bytes than asked and callers read again. Failures return -1
 * with errno set. read_input and read_input_at let the same handle, passed as an untyped pointer,
 * serve callbacks that take a context.
 */
#include "sys/input_handle.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "sys/windows_api.h"

#if defined(_WIN32)
#include <io.h>

#include <string>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace windowcount {

#if defined(_WIN32)

namespace {

std::wstring to_utf16(const char* text) {
  // With length -1 the count includes the terminating null, which the second call writes and
  // pop_back then drops.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
  wide.pop_back();
  return wide;
}

}  // namespace

std::optional<InputHandle> InputHandle::open(const char* path) {
  const int descriptor = _wopen(to_utf16(path).c_str(), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) return std::nullopt;
  return InputHandle(descriptor);
}

void InputHandle::close() const { _close(descriptor_); }

std::ptrdiff_t InputHandle::read(char* buffer, std::size_t size) const {
  // _read takes an unsigned count and returns an int, so a request is capped at INT_MAX bytes.
  const auto chunk =
      static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
  return _read(descriptor_, buffer, chunk);
}

std::ptrdiff_t InputHandle::read_at(std::int64_t offset, char* buffer,
                                    std::size_t size) const {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor_));
  OVERLAPPED at{};
  // The 64-bit offset is split into its low and high 32 bits.
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle, buffer, chunk, &got, &at)) {
    // A read at or past the end fails with ERROR_HANDLE_EOF, returned as 0 bytes, the end of
    // input; any other Win32 error becomes EIO, since its code is no errno value.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool InputHandle::is_regular_file() const {
  struct _stat64 status;
  return _fstat64(descriptor_, &status) == 0 &&
         (status.st_mode & _S_IFMT) == _S_IFREG;
}

std::int64_t InputHandle::offset() const {
  return _lseeki64(descriptor_, 0, SEEK_CUR);
}

std::int64_t InputHandle::size() const {
  struct _stat64 status;
  if (_fstat64(descriptor_, &status) != 0) return -1;
  return status.st_size;
}

bool InputHandle::is_terminal() const { return _isatty(descriptor_) != 0; }

void InputHandle::seek(std::int64_t offset) const {
  _lseeki64(descriptor_, offset, SEEK_SET);
}

#else

namespace {

bool would_block(int error) {
#if EAGAIN == EWOULDBLOCK
  return error == EAGAIN;
#else
  return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

}  // namespace

std::optional<InputHandle> InputHandle::open(const char* path) {
  const int descriptor = ::open(path, O_RDONLY);
  if (descriptor < 0) return std::nullopt;
  return InputHandle(descriptor);
}

void InputHandle::close() const { ::close(descriptor_); }

std::ptrdiff_t InputHandle::read(char* buffer, std::size_t size) const {
  for (;;) {
    const ::ssize_t got =
        ::read(descriptor_, buffer, std::min<std::size_t>(size, SSIZE_MAX));
    // Only EAGAIN or EWOULDBLOCK is retried; EINTR and other errors go back to the caller with -1.
    if (got >= 0 || !would_block(errno)) return got;
    // O_NONBLOCK came with the descriptor: wait as a blocking read would.
    ::pollfd ready{descriptor_, POLLIN, 0};
    // With a timeout of -1, poll waits until input, the end or an error is ready; an interrupted
    // poll simply tries the read again.
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

std::ptrdiff_t InputHandle::read_at(std::int64_t offset, char* buffer,
                                    std::size_t size) const {
  for (;;) {
    const ::ssize_t got =
        ::pread(descriptor_, buffer, std::min<std::size_t>(size, SSIZE_MAX),
                static_cast< ::off_t>(offset));
    // Unlike read, an interrupted pread is made again at once.
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool InputHandle::is_regular_file() const {
  struct ::stat status;
  return ::fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode);
}

std::int64_t InputHandle::offset() const {
  return ::lseek(descriptor_, 0, SEEK_CUR);
}

std::int64_t InputHandle::size() const {
  struct ::stat status;
  if (::fstat(descriptor_, &status) != 0) return -1;
  return status.st_size;
}

bool InputHandle::is_terminal() const { return ::isatty(descriptor_) != 0; }

void InputHandle::seek(std::int64_t offset) const {
  ::lseek(descriptor_, static_cast< ::off_t>(offset), SEEK_SET);
}

#endif

// `handle` must point to an InputHandle that stays open for every call.
std::ptrdiff_t read_input(void* handle, char* buffer, std::size_t size) {
  return static_cast<const InputHandle*>(handle)->read(buffer, size);
}

std::ptrdiff_t read_input_at(void* handle, std::int64_t offset, char* buffer,
                             std::size_t size) {
  return static_cast<const InputHandle*>(handle)->read_at(offset, buffer, size);
}

}  // namespace windowcount
