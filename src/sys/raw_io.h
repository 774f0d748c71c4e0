#ifndef WINDOWCOUNT_SYS_RAW_IO_H_
#define WINDOWCOUNT_SYS_RAW_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The platform seam for the program's output and arguments: binary mode,
// unbuffered writes of standard output and standard error, byte for byte,
// UTF-8 arguments on Windows, and the memory hint for the store. The input is
// read through an InputHandle (sys/input_handle.h); cpu_features.h tells which
// instructions may run.
namespace windowcount {

// Puts standard input, output and error in binary mode where the platform
// translates text (Windows), so that every byte passes as it is.
void use_binary_stdio();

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

// Has the system back the memory at `data`, aligned to a page, now, as a
// first write would, without writing: the one who writes there next finds it
// ready. Returns false where the system cannot do that.
bool fault_in(void* data, std::size_t size);

// The nanoseconds that a first write to a fresh 4 KiB page of memory takes,
// the fastest of a few pages mapped for it and given back; 0 where it cannot
// be timed (not Linux, or no memory). Where each fault exits to a hypervisor it
// is several microseconds, and so is much of what a thread costs to start.
std::uint32_t page_fault_time();

// Writes all of `data` to file descriptor `fd`. Returns false with errno set
// on an error, or with EIO if the system accepts no bytes.
bool write_all(int fd, const char* data, std::size_t size);

// Whether file descriptor `fd` is a terminal (a console, on Windows).
bool is_terminal(int fd);

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_RAW_IO_H_
