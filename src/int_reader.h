#ifndef WINDOWCOUNT_INT_READER_H_
#define WINDOWCOUNT_INT_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "scans.h"

namespace windowcount {

// Fills up to `size` bytes of `buffer` from a byte source. Returns the number
// of bytes read, 0 at the end of the input, or -1 on an error with errno set.
// It may return fewer bytes than asked for, and should return as soon as any
// bytes are available rather than wait for `size` of them.
using ReadFn = std::ptrdiff_t (*)(void* context, char* buffer,
                                  std::size_t size);

// Lends the next chunk of a byte source in a buffer of the lender's and takes
// back the one lent before. Sets `data` to the chunk's first byte and returns
// its size, 0 at the end of the input, or -1 on an error with errno set. The
// IntReader::kLead bytes before the chunk may be read and the kTail bytes
// after it written until the next call.
using LendFn = std::ptrdiff_t (*)(void* context, char*& data);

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
  // read_values() takes plain stretches of input with `scan`.
  IntReader(ReadFn read, void* context, std::span<char> buffer,
            ScanFn scan = best_scan().run);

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

  // From the next refill on, takes chunks from `lend` instead of reading
  // them into the buffer.
  void lend_from(LendFn lend, void* context) {
    lend_ = lend;
    lend_context_ = context;
  }

  ReadFn read_fn() const { return read_; }
  void* read_context() const { return context_; }

  // The errno value that came with the last kInputError.
  int input_error() const { return input_error_; }

  // The bytes of input parsed so far: those of earlier chunks, and those of
  // the current chunk before where the next read starts. A stream that
  // scanf read the same way would stand that far into the input.
  std::uint64_t consumed() const {
    return consumed_before_ + static_cast<std::uint64_t>(pos_ - data_);
  }

 private:
  // Whether no later read can find an integer: the input has ended, or the
  // next byte is one that stops every read.
  bool stuck() const;

  // Replaces the parsed buffer with the next chunk of input. Returns false at
  // the end of the input (for good) or on an error.
  bool refill();

  ReadFn read_;
  void* context_;
  LendFn lend_ = nullptr;
  void* lend_context_ = nullptr;
  std::uint64_t consumed_before_ = 0;  // bytes of the chunks before this one
  ScanFn scan_;
  char* data_;  // where input goes, after the lead
  std::size_t capacity_;
  const char* pos_;
  const char* end_;  // one past the data; *end_ is a sentinel that ends
                     // every scan, so the scans need no bounds checks
  bool at_end_ = false;
  int input_error_ = 0;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_INT_READER_H_
