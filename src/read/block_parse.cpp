/*
 * Helpers for parsing one block of text apart from the text before it. They find where to cut the
 * block, end its text with white space and a sentinel, and count its digit runs eight bytes at a
 * time. parse_block alternates a fast scan with reading one token byte by byte. In strict mode it
 * checks each scanned run for tokens the scan split.
 */
#include "read/block_parse.h"

#include "read/digits.h"

namespace windowcount {

const char* find_space(const char* from, const char* to) {
  for (const char* p = from; p != to; ++p) {
    if (is_space(*p)) return p;
  }
  return nullptr;
}

char* end_text(char* last, bool past_file_end) {
  // At file end the byte after the last is made white space, so the final token ends before the
  // sentinel.
  if (past_file_end) *last = ' ';
  last[1] = kSentinel;
  return last + 1;
}

std::size_t count_tokens(const char* p, const char* end) {
  constexpr std::uint64_t kTops = 0x8080'8080'8080'8080;
  std::size_t tokens = 0;
  std::uint64_t before = 0;  // the top bit of the byte before, if a digit
  for (; end - p >= 8; p += 8) {
    const std::uint64_t digits =
        ~non_digits(digit_values(load_le64(p))) & kTops;
    // A start is a digit whose previous byte is not a digit; `before` supplies that bit for the
    // word's first byte. For "1 23 456", starts mark bytes 0, 2 and 5, giving 3.
    const std::uint64_t starts = digits & ~(digits << 8 | before);
    // One bit at the top of each byte that starts a token: moved to the
    // bottom, the bytes' sum is in the top byte of the product (a plain
    // popcount is a library call where the processor's is not assumed).
    tokens +=
        static_cast<std::size_t>(((starts >> 7) * 0x0101'0101'0101'0101) >> 56);
    // Moves the last byte's digit bit to bit 7, where `digits << 8` would have put it for the next
    // word's first byte.
    before = digits >> 56;
  }
  bool in_digits = before != 0;
  for (; p != end; ++p) {
    const bool digit = is_digit(*p);
    tokens += digit && !in_digits ? 1 : 0;
    in_digits = digit;
  }
  return tokens;
}

SplitToken first_split_token(const char* from, const char* to,
                             const char* end) {
  // At `end` the sentinel stands, which is neither digit nor space and would look like a split.
  const char* const stop = to == end ? to : to + 1;
  for (const char* p = from + 1; p < stop; ++p) {
    if (is_digit(p[-1]) && !is_digit(*p) && !is_space(*p)) {
      const char* start = p;
      while (start != from && !is_space(start[-1])) --start;
      return {start, p};
    }
  }
  return {};
}

std::size_t parse_block(ScanFn scan, bool strict, const char*& pos,
                        const char* end, std::span<std::int32_t> values,
                        bool& plain) {
  std::size_t k = 0;
  for (;;) {
    const char* const from = pos;
    const std::size_t scanned = scan(pos, end, values.subspan(k));
    if (strict && scanned != 0) {
      const SplitToken split = first_split_token(from, pos, end);
      if (split.start != nullptr) {
        pos = split.start;
        plain = false;
        // The scan's values from the split token on are dropped: for "1 2-3", one token precedes
        // "2-3", so k + 1 is returned with `pos` at the '2'.
        return k + count_tokens(from, split.start);
      }
    }
    k += scanned;
    if (k == values.size()) return k;
    while (is_space(*pos)) ++pos;
    if (pos == end) return k;
    const char* p = pos;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    std::uint64_t magnitude = 0;
    std::int32_t value = 0;
    if (!is_digit(*p)) {
      plain = false;
      return k;
    }
    p = scan_digits(p, magnitude);
    // The sentinel is not white space, so a token running into `end` is left for the in-order
    // reader.
    if (!is_space(*p) || !signed_value(magnitude, negative ? 1 : 0, value)) {
      plain = false;
      return k;
    }
    values[k++] = value;
    pos = p;
  }
}

bool only_space(const char* pos, const char* end) {
  while (is_space(*pos)) ++pos;
  return pos == end;
}

}  // namespace windowcount
