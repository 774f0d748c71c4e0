#ifndef WINDOWCOUNT_READ_INT_READER_H_
#define WINDOWCOUNT_READ_INT_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "read/byte_source.h"
#include "read/scan_fn.h"

namespace windowcount {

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
  // Parses the chunks that `source` lends; read_values() takes plain
  // stretches of them with `scan`.
  IntReader(ByteSource& source, ScanFn scan);

  IntReader(const IntReader&) = delete;
  IntReader& operator=(const IntReader&) = delete;

  // Reads the next integer into `value`, which is left alone unless the
  // status is kValue.
  ReadStatus next(std::int32_t& value);

  // Reads values.size() integers into `values`, as that many calls of next()
  // would, where a read that finds no integer (kNotInteger, kEndOfInput)
  // gives 0. Returns how many it stored, and sets `stop` to why it stopped
  // short: kOutOfRange or kInputError at the value it returns the index of,
  // or kEndOfInput once no later read can find an integer (the input has
  // ended, or a byte stops every read), when every value from there on is 0
  // and is not stored.
  std::size_t read_values(std::span<std::int32_t> values, ReadStatus& stop);

  // Takes the chunks after the current one from `source` instead: a reader
  // ahead that starts once the header is read.
  void switch_source(ByteSource& source) { source_ = &source; }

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

  ByteSource* source_;
  std::uint64_t consumed_before_ = 0;  // bytes of the chunks before this one
  ScanFn scan_;
  char* data_;  // the current chunk
  const char* pos_;
  const char* end_;  // one past the data; *end_ is a sentinel that ends
                     // every scan, so the scans need no bounds checks
  bool at_end_ = false;
  int input_error_ = 0;
  // Stands for a chunk before the first: a sentinel with its lead and tail.
  char no_chunk_[kChunkReserved] = {};
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_INT_READER_H_
