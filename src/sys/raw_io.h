#ifndef WINDOWCOUNT_SYS_RAW_IO_H_
#define WINDOWCOUNT_SYS_RAW_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The platform seam for the streams: unbuffered reads of standard input and
// writes of standard output and standard error, byte for byte, the file that
// stands in for standard input, its offset, and the memory hint for the
// store. (cpu.h tells which instructions may run.)
namespace windowcount {

// Puts standard input, output and error in binary mode where the platform
// translates text (Windows), so that every byte passes as it is.
void use_binary_stdio();

// A ReadFn over standard input: returns what one read() gives, so it never
// waits for more input than is already there. A non-blocking standard input
// is waited for as a blocking one would be. The context is unused.
std::ptrdiff_t read_stdin(void* context, char* buffer, std::size_t size);

// Opens the file at `path` (UTF-8) for reading, in binary mode, as standard
// input. Returns false with errno set if it cannot be opened.
bool open_as_stdin(const char* path);

// The offset of standard input if it is a regular file, otherwise -1.
std::int64_t stdin_file_offset();

// Reads up to `size` bytes of standard input, a regular file, from `offset`,
// without moving its offset, and may be called from several threads at once.
// Returns the number of bytes read, 0 at the end of the file, or -1 with errno
// set.
std::ptrdiff_t read_stdin_at(std::int64_t offset, char* buffer,
                             std::size_t size);

// The size of standard input if it is a regular file, otherwise -1.
std::int64_t stdin_file_size();

// Whether standard input is a terminal.
bool stdin_is_terminal();

// Moves the offset of standard input, a regular file, to `offset`.
void seek_stdin(std::int64_t offset);

#if defined(_WIN32)
// `text` converted from UTF-16 to UTF-8.
std::string to_utf8(const wchar_t* text);
#endif

// The alignment that lets prefer_huge_pages() work on a static array.
#if defined(__linux__)
inline constexpr std::size_t kHugePageAlignment = std::size_t{1} << 21;
#else
inline constexpr std::size_t kHugePageAlignment = 64;
#endif

// Asks the system to back the memory at `data`, aligned to
// kHugePageAlignment, with huge pages where it can: first touching a large
// array then costs a few page faults instead of one per 4 KiB. Only a hint.
void prefer_huge_pages(void* data, std::size_t size);

// Writes all of `data` to file descriptor `fd`. Returns false with errno set
// on an error, or with EIO if the system accepts no bytes.
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_RAW_IO_H_
