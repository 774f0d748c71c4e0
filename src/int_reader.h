#ifndef WINDOWCOUNT_INT_READER_H_
#define WINDOWCOUNT_INT_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace windowcount {

// Fills up to `size` bytes of `buffer` from a byte source. Returns the number
// of bytes read, 0 at the end of the input, or -1 on an error with errno set.
// It may return fewer bytes than asked for, and should return as soon as any
// bytes are available rather than wait for `size` of them.
using ReadFn = std::ptrdiff_t (*)(void* context, char* buffer,
                                  std::size_t size);

enum class ReadStatus {
  kValue,       // an integer was read
  kNotInteger,  // the next token is not an integer
  kEndOfInput,  // only white space was left
  kOutOfRange,  // the integer does not fit in 32 signed bits
  kInputError,  // the source failed; see IntReader::input_error()
};

// Reads decimal integers from a byte source the way scanf's "%d" does: white
// space (space, \t, \n, \v, \f, \r) is skipped, then one optional '+' or '-',
// then one or more digits. A sign that is not followed by a digit is consumed
// and the read fails; any other byte that ends a read stays unread, so every
// later read stops at it too. Nothing past the end of the last integer read is
// asked of the source, except the bytes that arrive in the same chunk.
class IntReader {
 public:
  // The bytes of the buffer that input never fills: room for the scans to
  // load 16 bytes that end at the start of the data, and a sentinel after the
  // data with room to load 64 bytes from it.
  static constexpr std::size_t kLead = 16;
  static constexpr std::size_t kTail = 64;
  static constexpr std::size_t kReserved = kLead + kTail;

  // `buffer` holds the bytes read and not yet parsed; input fills at most
  // buffer.size() - kReserved bytes of it at a time, and at least 1.
  IntReader(ReadFn read, void* context, std::span<char> buffer);

  IntReader(const IntReader&) = delete;
  IntReader& operator=(const IntReader&) = delete;

  // Reads the next integer into `value`, which is left alone unless the
  // status is kValue.
  ReadStatus next(std::int32_t& value);

  // Reads values.size() integers into `values`, as that many calls of next()
  // would; a read that finds no integer (kNotInteger, kEndOfInput) stores 0.
  // Stops at a kOutOfRange or kInputError, sets `failure` to it and returns
  // the index of the value it stopped at; otherwise returns values.size().
  std::size_t read_values(std::span<std::int32_t> values, ReadStatus& failure);

  // The errno value that came with the last kInputError.
  int input_error() const { return input_error_; }

  // The bytes of input parsed so far: those of earlier chunks, and those of
  // the current chunk before where the next read starts. A stream that
  // scanf read the same way would stand that far into the input.
  std::uint64_t consumed() const {
    return consumed_before_ + static_cast<std::uint64_t>(pos_ - data_);
  }

 private:
  // The fast path of read_values(): reads values while the input in the
  // buffer is plain (integers apart from white space, each followed by a byte
  // in the buffer), and returns how many it read. Leaves pos_ where next()
  // takes over.
  std::size_t read_plain_values(std::span<std::int32_t> values);

  // Whether no later read can find an integer: the input has ended, or the
  // next byte is one that stops every read.
  bool stuck() const;

  // Replaces the parsed buffer with the next chunk of input. Returns false at
  // the end of the input (for good) or on an error.
  bool refill();

  ReadFn read_;
  void* context_;
  char* data_;  // where input goes, after the lead
  std::size_t capacity_;
  const char* pos_;
  const char* end_;  // one past the data; *end_ is a sentinel that ends
                     // every scan, so the scans need no bounds checks
  bool at_end_ = false;
  int input_error_ = 0;
  std::uint64_t consumed_before_ = 0;  // the bytes of earlier chunks
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_INT_READER_H_
