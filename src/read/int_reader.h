#ifndef WINDOWCOUNT_READ_INT_READER_H_
#define WINDOWCOUNT_READ_INT_READER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

// The first bytes of a token, as found in the input, for a message.
struct Token {
  static constexpr std::size_t kMost = 32;
  char bytes[kMost] = {};
  std::uint8_t size = 0;
  bool cut = false;  // the token goes on past these bytes

  std::string_view text() const { return {bytes, size}; }
  // Adds [from, to) at the end, as much as there is room for.
  void append(const char* from, const char* to);

  bool operator==(const Token&) const = default;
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
  // stretches of them with `scan`. A strict reader takes a token as an
  // integer only if it is one whole, up to white space or the input's end
  // (`2.5` and `3x` are not integers), and its read_values() stops at a token
  // that is not an integer instead of reading it as 0.
  IntReader(ByteSource& source, ScanFn scan, bool strict = false);

  IntReader(const IntReader&) = delete;
  IntReader& operator=(const IntReader&) = delete;

  // Reads the next integer into `value`, which is left alone unless the
  // status is kValue.
  ReadStatus next(std::int32_t& value);

  // Reads values.size() integers into `values`, as that many calls of next()
  // would, where a read that finds no integer (kNotInteger, kEndOfInput)
  // gives 0. Returns how many it stored, and sets `stop` to why it stopped
  // short: kOutOfRange or kInputError at the value it returns the index of
  // (and, if strict, kNotInteger), or kEndOfInput once no later read can find
  // an integer (the input has ended, or a byte stops every read), when every
  // value from there on is 0 and is not stored.
  std::size_t read_values(std::span<std::int32_t> values, ReadStatus& stop);

  // Has read_values() store in `count`, before each token it reads byte by
  // byte (and so before each read of input, which may wait), the values it
  // has stored in all its calls so far: for a display of how far a run has
  // come. Relaxed stores: the display orders nothing by them.
  void tally_values(std::atomic<std::uint64_t>* count) { tally_ = count; }

  // Takes the chunks after the current one from `source` instead: a reader
  // ahead that starts once the header is read.
  void switch_source(ByteSource& source) { source_ = &source; }

  // The errno value that came with the last kInputError.
  int input_error() const { return input_error_; }

  // Where the token of the last kNotInteger or kOutOfRange starts, in bytes
  // from the start of the input, and the token: for kOutOfRange its sign and
  // digits, for kNotInteger its sign, if any, and the bytes from the one that
  // stopped the read up to white space, of those read so far (a strict
  // reader's: all of the token up to white space, its digits too).
  std::uint64_t token_offset() const { return token_offset_; }
  const Token& token() const { return token_; }

  // The bytes of input parsed so far: those of earlier chunks, and those of
  // the current chunk before where the next read starts. A stream that
  // scanf read the same way would stand that far into the input.
  std::uint64_t consumed() const {
    return consumed_before_ + static_cast<std::uint64_t>(pos_ - data_);
  }

  // The bytes read but not yet parsed, ended by the sentinel.
  std::string_view unparsed() const {
    return {pos_, static_cast<std::size_t>(end_ - pos_)};
  }

 private:
  // Whether no later read can find an integer: the input has ended, or the
  // next byte is one that stops every read.
  bool stuck() const;

  // read_values() but for the tally.
  std::size_t store_values(std::span<std::int32_t> values, ReadStatus& stop);

  // Replaces the parsed buffer with the next chunk of input. Returns false at
  // the end of the input (for good) or on an error.
  bool refill();

  // A token's bytes [from, to) of this chunk, before the chunk goes: `from`
  // is where the token starts, or null if it started in an earlier chunk.
  void keep_token(const char* from, const char* to);
  // A read that failed at `to`, in a token that started at `from` (or in an
  // earlier chunk, if null): kept, and for kNotInteger taken on up to white
  // space, by a strict reader into the chunks after this one too.
  void failed_token(const char* from, const char* to, bool not_integer);

  ByteSource* source_;
  std::uint64_t consumed_before_ = 0;  // bytes of the chunks before this one
  ScanFn scan_;
  char* data_;  // the current chunk
  const char* pos_;
  const char* end_;  // one past the data; *end_ is a sentinel that ends
                     // every scan, so the scans need no bounds checks
  bool at_end_ = false;
  bool strict_;
  int input_error_ = 0;
  std::uint64_t token_offset_ = 0;
  Token token_;
  std::atomic<std::uint64_t>* tally_ = nullptr;
  std::uint64_t tallied_ = 0;  // values stored by read_values() so far
  // Stands for a chunk before the first: a sentinel with its lead and tail.
  char no_chunk_[kChunkReserved] = {};
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_INT_READER_H_
