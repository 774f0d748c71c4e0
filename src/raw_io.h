#ifndef WINDOWCOUNT_RAW_IO_H_
#define WINDOWCOUNT_RAW_IO_H_

#include <cstddef>

// The one place that knows the platform: unbuffered reads of standard input
// and writes of standard output and standard error, byte for byte.
namespace windowcount {

// Puts standard input, output and error in binary mode where the platform
// translates text (Windows), so that every byte passes as it is.
void use_binary_stdio();

// A ReadFn over standard input: returns what one read() gives, so it never
// waits for more input than is already there. The context is unused.
std::ptrdiff_t read_stdin(void* context, char* buffer, std::size_t size);

// Writes all of `data` to file descriptor `fd`. Returns false with errno set
// on an error.
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace windowcount

#endif  // WINDOWCOUNT_RAW_IO_H_
