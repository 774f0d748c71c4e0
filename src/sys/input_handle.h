#ifndef WINDOWCOUNT_SYS_INPUT_HANDLE_H_
#define WINDOWCOUNT_SYS_INPUT_HANDLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace windowcount {

// The input the program reads, by the system's handle for it: standard input,
// or a file opened by name. Every byte passes as it is (binary mode on
// Windows). An opened file stays open until close(): a thread blocked on a
// pipe may still be reading it when the process ends.
class InputHandle {
 public:
  // Standard input.
  static constexpr InputHandle standard_input() { return InputHandle(0); }

  // Opens the file at `path` (UTF-8) for reading. Returns nothing, with errno
  // set, if it cannot be opened; on Windows a directory cannot
  // (`Permission denied`).
  static std::optional<InputHandle> open(const char* path);

  // Returns what one read gives, so it never waits for more input than is
  // already there: the number of bytes read, 0 at the end of the input, or
  // -1 with errno set. A non-blocking handle is waited for as a blocking one
  // would be.
  std::ptrdiff_t read(char* buffer, std::size_t size) const;

  // Reads up to `size` bytes of a regular file from `offset`, and may be
  // called from several threads at once. Returns the number of bytes read, 0
  // at the end of the file, or -1 with errno set. Where read() goes on from
  // is unknown afterwards (Windows moves it): seek() sets it.
  std::ptrdiff_t read_at(std::int64_t offset, char* buffer,
                         std::size_t size) const;

  bool is_regular_file() const;

  // Of a regular file: where read() goes on from (or -1 if the system cannot
  // tell), and its size.
  std::int64_t offset() const;
  std::int64_t size() const;

  bool is_terminal() const;

  // Moves where read() goes on from, in a regular file, to `offset`.
  void seek(std::int64_t offset) const;

  // Closes a file that open() opened, once nothing reads it any more.
  void close() const;

 private:
  constexpr explicit InputHandle(int descriptor) : descriptor_(descriptor) {}

  // A file descriptor (of the C runtime, on Windows).
  int descriptor_;
};

// A ReadFn and a ReadAtFn (read/byte_source.h) over the InputHandle that
// `handle` points to.
std::ptrdiff_t read_input(void* handle, char* buffer, std::size_t size);
std::ptrdiff_t read_input_at(void* handle, std::int64_t offset, char* buffer,
                             std::size_t size);

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_INPUT_HANDLE_H_
