// The block scans called directly on random blocks, plain and not, checked
// against the contract in scans.h: the values they read, and the exact place
// where they hand over to next().
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "read/int_reader.h"
#include "read/scans.h"
#include "supported_variants.h"

namespace windowcount {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '-' || c == '+'; }

// Tokens of every width from 1 to `widest` digits with and without signs and
// leading zeros, between white space, lone signs and now and then a byte that
// is not plain.
std::string random_text(std::mt19937& random, int widest) {
  const char* const kSeparators[] = {" ",   "\n", "\r\n", "\t\v\f", "",
                                     " - ", "+",  "x",    "\x80",   ":"};
  std::string text;
  const int tokens = static_cast<int>(random() % 40);
  for (int t = 0; t < tokens; ++t) {
    if (random() % 2 == 0) text += random() % 2 == 0 ? '-' : '+';
    const int width =
        static_cast<int>(random() % static_cast<unsigned>(widest)) + 1;
    const bool zeros = random() % 4 == 0;
    for (int i = 0; i < width; ++i) {
      text +=
          static_cast<char>('0' + (zeros && i < width / 2 ? 0 : random() % 10));
    }
    const unsigned pick = random() % 64;
    text += kSeparators[pick < 59 ? pick % 5 : pick - 54];
    if (text.back() >= '0' && text.back() <= '9') text += ' ';
  }
  return text;
}

// Checks what one call of a scan on [data, end) did: it read `k` values into
// `values` and left `pos`.
void check_call(const char* data, const char* end, const char* pos,
                std::span<const std::int32_t> values, std::size_t k) {
  ASSERT_LE(k, values.size());
  ASSERT_GE(pos, data);
  ASSERT_LE(pos, end);

  // The first k tokens are plain, in range, and read right.
  const char* p = data;
  for (std::size_t i = 0; i < k; ++i) {
    while (is_space(*p)) ++p;
    const bool negative = *p == '-';
    if (is_sign(*p)) ++p;
    ASSERT_TRUE(is_digit(*p)) << "value " << i;
    std::int64_t magnitude = 0;
    for (; is_digit(*p); ++p) {
      magnitude =
          std::min<std::int64_t>(magnitude * 10 + (*p - '0'), 1LL << 40);
    }
    ASSERT_LT(p, end) << "value " << i << " may go on after the end";
    ASSERT_EQ(values[i], negative ? -magnitude : magnitude) << "value " << i;
  }
  if (k == values.size()) {
    EXPECT_EQ(pos - data, p - data) << "not right after the last value";
    return;
  }
  // Only white space is skipped, and the scan stops where next() has to
  // start: at a sign, a digit with no sign before it, a byte that is not
  // plain, or the end.
  while (p < pos) {
    ASSERT_TRUE(is_space(*p)) << "skipped byte " << p - data;
    ++p;
  }
  ASSERT_FALSE(pos < end && is_space(*pos)) << "stopped in white space";
  EXPECT_FALSE(pos > data && is_digit(*pos) && is_sign(pos[-1]))
      << "stopped after a sign";
}

// Checks one call of `scan` on `text` cut at `size` bytes, with room for
// `room` values, the bytes around the text `around`; returns how many it
// read.
std::size_t check(ScanFn scan, const std::string& text, std::size_t size,
                  std::size_t room, char around = '7') {
  std::vector<char> buffer(kChunkLead + size + kChunkTail, around);
  char* data = buffer.data() + kChunkLead;
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size),
            data);
  const char* end = data + size;
  data[size] = '\0';
  // Slots past the room that the scan must leave as they are.
  constexpr std::size_t kGuard = 16;
  constexpr std::int32_t kUntouched = -777;
  std::vector<std::int32_t> slots(room + kGuard, kUntouched);
  const std::span<std::int32_t> values(slots.data(), room);
  const char* pos = data;
  const std::size_t k = scan(pos, end, values);
  SCOPED_TRACE("text \"" + text.substr(0, size) + "\", room " +
               std::to_string(room));
  check_call(data, end, pos, values, k);
  EXPECT_EQ(std::vector<std::int32_t>(
                slots.begin() + static_cast<std::ptrdiff_t>(room), slots.end()),
            std::vector<std::int32_t>(kGuard, kUntouched))
      << "wrote past its room";
  return k;
}

class BlockScanTest : public testing::TestWithParam<const Scan*> {};

// Random tokens up to 20 digits long, and blocks of short ones only, which
// a scan may convert many at a time.
TEST_P(BlockScanTest, KeepsTheContractOnRandomBlocks) {
  for (const int widest : {20, 8, 4, 3}) {
    SCOPED_TRACE("up to " + std::to_string(widest) + " digits");
    std::mt19937 random(5);
    for (int round = 0; round < 20000; ++round) {
      const std::string text = random_text(random, widest);
      const std::size_t size =
          random() % 2 == 0 ? text.size() : random() % (text.size() + 1);
      const std::size_t room =
          random() % 4 == 0 ? random() % 40 + 1 : 33 + random() % 100;
      check(GetParam()->fn, text, size, room);
      if (HasFatalFailure() || HasFailure()) return;
    }
  }
}

// Rooms just above a block's values: a scan that converts a block's tokens
// in groups writes no slot past its room, whatever its groups hold.
TEST_P(BlockScanTest, WritesNoValuePastItsRoom) {
  const std::string texts[] = {"0 ", "7\n", "12345 ", "1234567 0 ", "-3 "};
  for (const std::string& unit : texts) {
    std::string text;
    while (text.size() < 1000) text += unit;
    for (std::size_t room = 30; room <= 48; ++room) {
      check(GetParam()->fn, text, text.size(), room);
      if (HasFailure()) return;
    }
  }
}

// A '-' right before the text is not the sign of a first token that starts
// with the text: the text starts after it.
TEST_P(BlockScanTest, TakesNoSignFromBeforeTheText) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    const std::string text =
        std::to_string(random() % 2000000000) + " " + random_text(random, 12);
    check(GetParam()->fn, text, text.size(), 33 + random() % 100, '-');
    if (HasFailure()) return;
  }
}

// Plain text that every scan takes whole: a scan that returns early on it is
// correct but slow, and no other test would see it.
TEST_P(BlockScanTest, TakesPlainTextWhole) {
  const auto times = [](const std::string& part, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
  };
  const struct {
    std::string text;
    std::size_t tokens;
  } kRows[] = {
      {times("7 ", 60), 60},
      {times("-1 +22 -333 4444 ", 12), 48},
      {times("0001\r\n-0\r\n+9999\r\n", 12), 36},
      {times("615\n94\n1000\n0\n387\n", 10), 50},
      {times("-2147483648 2147483647 0000000000000042 ", 6), 18},
      {times("12345678 -87654321\t", 8), 16},
  };
  for (const auto& row : kRows) {
    EXPECT_EQ(check(GetParam()->fn, row.text, row.text.size(), row.tokens + 40),
              row.tokens);
    if (HasFatalFailure()) return;
  }
}

// A token of each width from 1 to 16 digits, with and without a sign, from
// every byte of a block and the next one on: across each border of the
// 16-byte parts a scan classifies and converts, and of the block itself. The
// digits differ from place to place, so a conversion that takes them in the
// wrong order or from the wrong bytes gives another value.
TEST_P(BlockScanTest, ReadsATokenFromEveryByteOfABlock) {
  for (std::size_t width = 1; width <= 16; ++width) {
    const std::string digits =
        width <= 10 ? std::string("1234567890").substr(0, width)
                    : std::string(width - 10, '0') + "1234567890";
    for (const char* sign : {"", "-", "+"}) {
      for (std::size_t offset = 0; offset < 80; ++offset) {
        const std::string text = std::string(offset, ' ') + sign + digits +
                                 " -" + digits + "\n" + std::string(64, ' ');
        EXPECT_EQ(check(GetParam()->fn, text, text.size(), 40), 2u)
            << "width " << width << ", sign '" << sign << "', offset "
            << offset;
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Tokens of one digit, where a scan may take a block's digits straight into
// its values, with one other token at each place in turn: two digits, a sign,
// a leading zero. The block that holds it must be read as such, and the
// blocks around it as before.
TEST_P(BlockScanTest, ReadsOneDigitTextWithAnotherTokenAnywhere) {
  constexpr std::size_t kTokens = 80;
  for (const char* other : {"12", "-3", "+4", "05", "-0"}) {
    for (std::size_t place = 0; place < kTokens; ++place) {
      std::string text;
      for (std::size_t i = 0; i < kTokens; ++i) {
        text += i == place ? std::string(other)
                           : std::string(1, static_cast<char>('0' + i % 10));
        text += i % 3 == 0 ? "\n" : " ";
      }
      const std::size_t k =
          check(GetParam()->fn, text, text.size(), kTokens + 40);
      if (HasFatalFailure() || HasFailure()) {
        ADD_FAILURE() << "'" << other << "' as token " << place;
        return;
      }
      // Only a sign in a block's last byte may stop the scan short.
      if (other[0] != '-' && other[0] != '+') {
        EXPECT_EQ(k, kTokens) << "'" << other << "' as token " << place;
      }
    }
  }
}

// Values of up to 4 digits, of one digit, and of up to 4 digits with signs,
// over several blocks, which a scan may take a block at a time, each block
// 64 bytes after the one before whatever its runs, with one other token in
// place of a value at each place in turn: a run of 5 digits, a sign, a sign
// with no digit after it, a byte that is not plain, two digits among
// one-digit values, two values with no white space between them. The runs that
// go on from one block into the next must be read whole, and where the other
// token stops the blocks, the run before it read from its start. Each text
// is also cut at every byte of its last 70, so that the end of the input
// falls in every place of a block and of a run.
TEST_P(BlockScanTest, ReadsShortValuesBlockAfterBlock) {
  constexpr std::size_t kTokens = 120;
  const std::vector<std::string> kShort = {"615", "94",  "1000", "0",
                                           "387", "7",   "52",   "9999",
                                           "10",  "333", "4",    "2020"};
  const std::vector<std::string> kOneDigit = {"1", "2", "3", "4", "5",
                                              "6", "7", "8", "9", "0"};
  const std::vector<std::string> kSigned = {"-615", "94",  "+1000", "-0",
                                            "-387", "-7",  "52",    "+9999",
                                            "-10",  "333", "-4",    "2020"};
  for (const auto* values : {&kShort, &kOneDigit, &kSigned}) {
    for (const char* other : {"12345", "-3", "+44", "-1234", "x", "12",
                              "1234567", "--5", "-", "5-6"}) {
      for (std::size_t place = 30; place < kTokens; ++place) {
        std::string text;
        for (std::size_t i = 0; i < kTokens; ++i) {
          text +=
              i == place ? std::string(other) : (*values)[i % values->size()];
          text += i % 5 == 0 ? "\r\n" : i % 7 == 0 ? "  " : "\n";
        }
        const std::size_t whole =
            check(GetParam()->fn, text, text.size(), kTokens + 40);
        if (is_digit(other[0])) {
          EXPECT_GE(whole, place);
        }
        for (std::size_t size = text.size() - 70; size < text.size(); ++size) {
          check(GetParam()->fn, text, size, kTokens + 40);
          if (HasFatalFailure() || HasFailure()) break;
        }
        if (HasFatalFailure() || HasFailure()) {
          ADD_FAILURE() << "'" << other << "' as token " << place << " of "
                        << (*values)[0];
          return;
        }
      }
    }
  }
}

// Every byte value in place of one separator, at each byte of the first two
// blocks: a digit or white space must be taken as such, and any other byte
// must stop the scan there. A scan that classifies a byte by ranges or by
// table lookups may confuse it with a neighbour of a class's edge ('/', ':',
// '\b', '\x0E', '\x1F', '!') or with a byte that shares its low bits
// ('0' with ' ', '\x89' with '\t', ')' with '\t').
TEST_P(BlockScanTest, ClassifiesEveryByteValue) {
  constexpr std::size_t kTokens = 70;
  std::string text;
  for (std::size_t i = 0; i < kTokens; ++i) {
    text += static_cast<char>('1' + i % 9);
    text += ' ';
  }
  for (int byte = 1; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    for (std::size_t place = 1; place < 2 * 64; place += 2) {
      std::string changed = text;
      changed[place] = c;
      const std::size_t k =
          check(GetParam()->fn, changed, changed.size(), kTokens + 40);
      if (HasFatalFailure() || HasFailure()) {
        ADD_FAILURE() << "byte " << byte << " at " << place;
        return;
      }
      if (is_space(c) || is_digit(c)) {
        EXPECT_EQ(k, is_digit(c) ? kTokens - 1 : kTokens)
            << "byte " << byte << " at " << place;
      }
    }
  }
}

// Plain text, which a scan takes whole: values in range of at most 16
// digits, leading zeros included, between runs of white space. One row a
// shape.
struct PlainShape {
  const char* name;
  int max_digits;  // digits in a value, 1 to 16
  bool signs;      // some values with '-' or '+'
  bool zeros;      // leading zeros
  const char* separators;
};

constexpr PlainShape kPlainShapes[] = {
    {"one digit, spaces", 1, false, false, " "},
    {"0 to 1000, lines", 4, false, false, "\n"},
    {"full range with signs, mixed white space", 10, true, false, " \n\r\t"},
    {"leading zeros, up to 16 digits", 16, true, true, " \n"},
};

// The text of `count` values of `shape`, and the values.
std::string plain_text(const PlainShape& shape, std::size_t count,
                       std::mt19937& random, std::vector<std::int32_t>& want) {
  std::string text;
  const std::string separators = shape.separators;
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t value = static_cast<std::int64_t>(random() % 1001);
    if (shape.max_digits == 1) value %= 10;
    if (shape.max_digits >= 10 && random() % 2 == 0) {
      value = static_cast<std::int32_t>(random());
    }
    const std::string digits = std::to_string(value < 0 ? -value : value);
    char sign = value < 0 ? '-' : '\0';
    if (value >= 0 && shape.signs && random() % 4 == 0) {
      sign = random() % 2 == 0 ? '-' : '+';
      if (sign == '-') value = -value;
    }
    if (sign != '\0') text += sign;
    if (shape.zeros) {
      const std::size_t width = static_cast<std::size_t>(shape.max_digits);
      text.append(random() % (width - digits.size() + 1), '0');
    }
    text += digits;
    want.push_back(static_cast<std::int32_t>(value));
    const int gap = random() % 8 == 0 ? 3 : 1;
    for (int g = 0; g < gap; ++g) {
      text += separators[random() % separators.size()];
    }
  }
  return text;
}

// The scan makes progress: called as the reader calls it, with room for all
// values or for a few at a time, it reads them all but where it stops at a
// sign (one in the last byte of a block is not in view with its digits),
// which the byte-by-byte reader takes; and those are few. A scan that
// returns early, or leaves every value to the byte-by-byte reader, fails.
TEST_P(BlockScanTest, ReadsPlainTextThrough) {
  std::mt19937 random(11);
  for (const PlainShape& shape : kPlainShapes) {
    std::vector<std::int32_t> want;
    const std::string text = plain_text(shape, 5000, random, want);
    std::vector<char> buffer(kChunkLead + text.size() + kChunkTail, '7');
    char* data = buffer.data() + kChunkLead;
    std::copy(text.begin(), text.end(), data);
    const char* end = data + text.size();
    data[text.size()] = '\0';
    for (const std::size_t room :
         {want.size(), std::size_t{33}, std::size_t{5}}) {
      SCOPED_TRACE(std::string(shape.name) + ", room " + std::to_string(room));
      std::vector<std::int32_t> values(want.size());
      const char* pos = data;
      std::size_t read = 0;
      std::size_t by_the_reader = 0;
      while (read < want.size()) {
        const std::span<std::int32_t> free =
            std::span(values).subspan(read, std::min(room, want.size() - read));
        const std::size_t k = GetParam()->fn(pos, end, free);
        read += k;
        if (k == free.size()) continue;
        ASSERT_TRUE(pos < end && is_sign(*pos))
            << "stopped at byte " << pos - data << " after " << k
            << " values, value " << read;
        // The byte-by-byte reader takes the value.
        const bool negative = *pos++ == '-';
        std::int64_t magnitude = 0;
        for (; is_digit(*pos); ++pos) magnitude = magnitude * 10 + (*pos - '0');
        values[read++] =
            static_cast<std::int32_t>(negative ? -magnitude : magnitude);
        ++by_the_reader;
      }
      EXPECT_EQ(values, want);
      EXPECT_LE(by_the_reader * 16, want.size());
    }
  }
}

// Tokens at the edges of what a scan converts itself, each after `offset`
// bytes of one-digit values and white space, so that it starts at every byte
// of a block and of the next, and crosses each 8-byte word and the block's
// end; followed by another value and white space past the block. A scan reads
// the row's `values` and stops `stop` bytes into it, where the byte-by-byte
// reader must take over (or, with `stop` -1, reads on to the end).
struct EdgeRow {
  const char* text;
  std::vector<std::int32_t> values;
  int stop;
};

TEST_P(BlockScanTest, StopsAtTheEdgesOfWhatItConverts) {
  const EdgeRow kRows[] = {
      {"2147483647", {2147483647}, -1},
      {"-2147483648", {-2147483647 - 1}, -1},
      {"+2147483647", {2147483647}, -1},
      {"2147483648", {}, 0},
      {"-2147483649", {}, 0},
      {"4294967296", {}, 0},
      {"4294967295", {}, 0},
      {"99999999999", {}, 0},
      {"0000002147483647", {2147483647}, -1},
      {"-000000000000042", {-42}, -1},
      {"00000000000000042", {}, 0},
      {"99999999", {99999999}, -1},
      {"123456789", {123456789}, -1},
      {"-123456789 +1000000000", {-123456789, 1000000000}, -1},
      {"2147483647 2147483648", {2147483647}, 11},
      {"-2147483648 -2147483649 7", {-2147483647 - 1}, 12},
      {"-0000000000 -000000000", {0, 0}, -1},
      {"-0 +0 0000", {0, 0, 0}, -1},
      {"9999 1 22 333", {9999, 1, 22, 333}, -1},
      {"12-5", {12, -5}, -1},
      {"7+8", {7, 8}, -1},
      {"- 5", {}, 0},
      {"--5", {}, 0},
      {"5- 6", {5}, 1},
      {"5 +", {5}, 2},
      {"6x 7", {6}, 1},
      {"8\xBA"
       "9 7",
       {8},
       1},
      {"1\r\n2\t\v\f3", {1, 2, 3}, -1},
  };
  for (const EdgeRow& row : kRows) {
    for (std::size_t offset = 0; offset < 80; ++offset) {
      std::string text;
      for (std::size_t i = 0; i + 1 < offset; i += 2) text += "7 ";
      if (offset % 2 == 1) text += ' ';
      text += row.text;
      text += " 5";
      text.append(70, ' ');
      SCOPED_TRACE(testing::Message() << '"' << row.text << "\" at " << offset);
      std::vector<char> buffer(kChunkLead + text.size() + kChunkTail, '7');
      char* data = buffer.data() + kChunkLead;
      std::copy(text.begin(), text.end(), data);
      const char* end = data + text.size();
      data[text.size()] = '\0';
      std::vector<std::int32_t> values(100);
      const char* pos = data;
      const std::size_t k = GetParam()->fn(pos, end, values);
      std::vector<std::int32_t> want(offset / 2, 7);
      want.insert(want.end(), row.values.begin(), row.values.end());
      if (row.stop < 0) {
        want.push_back(5);
        EXPECT_EQ(pos, end);
      } else {
        EXPECT_EQ(pos - data, static_cast<std::ptrdiff_t>(offset) + row.stop);
      }
      values.resize(k);
      EXPECT_EQ(values, want);
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scans, BlockScanTest,
                         testing::ValuesIn(supported(scans())),
                         [](const auto& param_info) {
                           return variant_name(param_info.param);
                         });

}  // namespace
}  // namespace windowcount
