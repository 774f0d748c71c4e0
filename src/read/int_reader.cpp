#include "read/int_reader.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "read/block_parse.h"
#include "read/digits.h"

namespace windowcount {

void Token::append(const char* from, const char* to) {
  const auto room = static_cast<std::size_t>(kMost - size);
  const auto length = static_cast<std::size_t>(to - from);
  const std::size_t taken = std::min(room, length);
  std::memcpy(bytes + size, from, taken);
  size = static_cast<std::uint8_t>(size + taken);
  if (taken < length) cut = true;
}

IntReader::IntReader(ByteSource& source, ScanFn scan, bool strict)
    : source_(&source),
      scan_(scan),
      data_(no_chunk_ + kChunkLead),
      pos_(data_),
      end_(data_),
      strict_(strict) {}

void IntReader::keep_token(const char* from, const char* to) {
  if (from != nullptr) {
    token_offset_ = consumed_before_ + static_cast<std::uint64_t>(from - data_);
    token_ = Token{};
  } else {
    from = data_;
  }
  token_.append(from, to);
}

void IntReader::failed_token(const char* from, const char* to,
                             bool not_integer) {
  keep_token(from, to);
  if (!not_integer) return;
  const std::uint64_t stopped = consumed();
  bool refilled = false;
  for (const char* p = to;;) {
    // One byte past the room, so that a token that goes on is marked cut.
    const char* stop = p;
    while (stop != end_ && !is_space(*stop) &&
           token_.size + static_cast<std::size_t>(stop - p) <= Token::kMost) {
      ++stop;
    }
    token_.append(p, stop);
    // A strict reader names the token whole, whatever chunks it spans, so
    // that the message does not depend on how the input was read.
    if (!strict_ || stop != end_ || token_.cut) break;
    pos_ = end_;
    refilled = true;
    if (!refill()) break;
    p = pos_;
  }
  if (refilled) {
    // The reads stopped where the token failed: nothing is read after this.
    pos_ = data_;
    consumed_before_ = stopped;
  }
}

bool IntReader::refill() {
  assert(pos_ == end_);
  if (at_end_ || input_error_ != 0) return false;
  consumed_before_ += static_cast<std::uint64_t>(end_ - data_);
  const std::ptrdiff_t got = source_->lend(data_);
  if (got <= 0) {
    if (got < 0) {
      input_error_ = errno != 0 ? errno : EIO;
    } else {
      at_end_ = true;
    }
    data_[0] = kSentinel;
    pos_ = end_ = data_;
    return false;
  }
  pos_ = data_;
  end_ = data_ + got;
  data_[got] = kSentinel;
  return true;
}

ReadStatus IntReader::next(std::int32_t& value) {
  const char* p = pos_;
  for (;;) {
    while (is_space(*p)) ++p;
    if (p != end_) break;
    pos_ = p;
    if (!refill()) {
      return input_error_ != 0 ? ReadStatus::kInputError
                               : ReadStatus::kEndOfInput;
    }
    p = pos_;
  }

  // Where the token starts, while it is in this chunk; null once the chunk
  // is gone, its bytes kept. Only a failed read looks at them.
  const char* token = p;
  const bool negative = *p == '-';
  if (negative || *p == '+') {
    ++p;
    if (p == end_) {
      keep_token(token, p);
      token = nullptr;
      pos_ = p;
      if (!refill()) {
        return input_error_ != 0 ? ReadStatus::kInputError
                                 : ReadStatus::kNotInteger;
      }
      p = pos_;
    }
  }
  if (!is_digit(*p)) {
    pos_ = p;
    failed_token(token, p, true);
    return ReadStatus::kNotInteger;
  }

  std::uint64_t magnitude = 0;
  for (;;) {
    p = scan_digits(p, magnitude);
    if (p != end_) break;
    keep_token(token, p);
    token = nullptr;
    pos_ = p;
    const bool more = refill();
    p = pos_;
    if (!more) {
      if (input_error_ != 0) return ReadStatus::kInputError;
      break;
    }
  }
  pos_ = p;
  // Strict: the token ends with its digits, at white space or the input's end.
  if (strict_ && p != end_ && !is_space(*p)) {
    failed_token(token, p, true);
    return ReadStatus::kNotInteger;
  }
  if (signed_value(magnitude, negative ? 1 : 0, value)) {
    return ReadStatus::kValue;
  }
  failed_token(token, p, false);
  return ReadStatus::kOutOfRange;
}

bool IntReader::stuck() const {
  if (pos_ == end_) return at_end_;
  const char c = *pos_;
  return !is_space(c) && !is_digit(c) && c != '+' && c != '-';
}

std::size_t IntReader::read_values(std::span<std::int32_t> values,
                                   ReadStatus& stop) {
  const std::size_t stored = store_values(values, stop);
  tallied_ += stored;
  return stored;
}

std::size_t IntReader::store_values(std::span<std::int32_t> values,
                                    ReadStatus& stop) {
  std::size_t k = 0;
  while (k < values.size()) {
    const char* const from = pos_;
    const std::size_t scanned = scan_(pos_, end_, values.subspan(k));
    if (strict_ && scanned != 0) {
      const SplitToken split = first_split_token(from, pos_, end_);
      if (split.start != nullptr) {
        // The scan took a token apart: it is not an integer. (Counted before
        // the token is kept, which may take the next chunk in.)
        k += count_tokens(from, split.start);
        pos_ = split.split;
        failed_token(split.start, split.split, true);
        stop = ReadStatus::kNotInteger;
        return k;
      }
    }
    k += scanned;
    if (k == values.size()) break;
    if (tally_ != nullptr) {
      tally_->store(tallied_ + k, std::memory_order_relaxed);
    }
    std::int32_t value = 0;
    switch (const ReadStatus status = next(value)) {
      case ReadStatus::kValue:
        break;
      case ReadStatus::kNotInteger:
        if (strict_) {
          stop = status;
          return k;
        }
        [[fallthrough]];
      case ReadStatus::kEndOfInput:
        if (stuck()) {
          // Every read from here on fails the same way.
          stop = ReadStatus::kEndOfInput;
          return k;
        }
        value = 0;
        break;
      case ReadStatus::kOutOfRange:
      case ReadStatus::kInputError:
        stop = status;
        return k;
    }
    values[k++] = value;
  }
  return k;
}

}  // namespace windowcount
