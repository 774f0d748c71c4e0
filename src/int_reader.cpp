#include "int_reader.h"

#include <cassert>
#include <cerrno>

namespace windowcount {
namespace {

// The sentinel is neither white space, nor a sign, nor a digit.
constexpr char kSentinel = '\0';

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

IntReader::IntReader(ReadFn read, void* context, std::span<char> buffer)
    : read_(read),
      context_(context),
      buffer_(buffer.data()),
      capacity_(buffer.size() - 1),
      pos_(buffer.data()),
      end_(buffer.data()) {
  assert(buffer.size() >= 2);
  buffer_[0] = kSentinel;
}

bool IntReader::refill() {
  assert(pos_ == end_);
  if (at_end_ || input_error_ != 0) return false;
  std::ptrdiff_t got;
  do {
    got = read_(context_, buffer_, capacity_);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    if (got < 0) {
      input_error_ = errno != 0 ? errno : EIO;
    } else {
      at_end_ = true;
    }
    buffer_[0] = kSentinel;
    pos_ = end_ = buffer_;
    return false;
  }
  pos_ = buffer_;
  end_ = buffer_ + got;
  buffer_[got] = kSentinel;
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

  const bool negative = *p == '-';
  if (negative || *p == '+') {
    ++p;
    if (p == end_) {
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
    return ReadStatus::kNotInteger;
  }

  // Digits past the 32-bit range keep the magnitude pinned just above it,
  // however many of them there are.
  constexpr std::uint64_t kPinned = std::uint64_t{1} << 32;
  std::uint64_t magnitude = 0;
  for (;;) {
    while (is_digit(*p)) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
      if (magnitude > kPinned) magnitude = kPinned;
      ++p;
    }
    if (p != end_) break;
    pos_ = p;
    const bool more = refill();
    p = pos_;
    if (!more) {
      if (input_error_ != 0) return ReadStatus::kInputError;
      break;
    }
  }
  pos_ = p;

  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return ReadStatus::kOutOfRange;
  const auto bits = static_cast<std::uint32_t>(magnitude);
  value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  return ReadStatus::kValue;
}

}  // namespace windowcount
