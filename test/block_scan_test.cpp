// The block scans called directly on random blocks, plain and not, checked
// against the contract in scans.h: the values they read, and the exact place
// where they hand over to next().
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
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

// Tokens of every width from 1 to 20 digits with and without signs and
// leading zeros, between white space, lone signs and now and then a byte that
// is not plain.
std::string random_text(std::mt19937& random) {
  const char* const kSeparators[] = {" ",   "\n", "\r\n", "\t\v\f", "",
                                     " - ", "+",  "x",    "\x80",   ":"};
  std::string text;
  const int tokens = static_cast<int>(random() % 40);
  for (int t = 0; t < tokens; ++t) {
    if (random() % 2 == 0) text += random() % 2 == 0 ? '-' : '+';
    const int width = static_cast<int>(random() % 20) + 1;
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

// Checks one call of `scan` on `text` cut at `size` bytes, with room for
// `room` values.
void check(ScanFn scan, const std::string& text, std::size_t size,
           std::size_t room) {
  std::vector<char> buffer(kChunkLead + size + kChunkTail, '7');
  char* data = buffer.data() + kChunkLead;
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size),
            data);
  const char* end = data + size;
  data[size] = '\0';
  std::vector<std::int32_t> values(room);
  const char* pos = data;
  const std::size_t k = scan(pos, end, values);
  SCOPED_TRACE("text \"" + text.substr(0, size) + "\", room " +
               std::to_string(room));
  ASSERT_LE(k, room);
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
  if (k == room) {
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

class BlockScanTest : public testing::TestWithParam<const Scan*> {};

TEST_P(BlockScanTest, KeepsTheContractOnRandomBlocks) {
  std::mt19937 random(5);
  for (int round = 0; round < 40000; ++round) {
    const std::string text = random_text(random);
    const std::size_t size =
        random() % 2 == 0 ? text.size() : random() % (text.size() + 1);
    const std::size_t room =
        random() % 4 == 0 ? random() % 40 + 1 : 33 + random() % 100;
    check(GetParam()->fn, text, size, room);
    if (HasFatalFailure() || HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Scans, BlockScanTest,
                         testing::ValuesIn(supported(scans())),
                         [](const auto& param_info) {
                           return variant_name(param_info.param);
                         });

}  // namespace
}  // namespace windowcount
