// A file's block parsed apart: its values, where the parse leaves plain text
// to the reading in order, and the count of its tokens, with every scan.
#include "read/block_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "chunked_source.h"
#include "read/block_text.h"
#include "read/byte_source.h"
#include "read/digits.h"
#include "read/scans.h"
#include "supported_variants.h"

namespace windowcount {
namespace {

struct Row {
  std::string name;
  std::string text;  // a block at the file's end: white space is put after it
  std::vector<std::int32_t> values;  // read before the parse stopped
  bool plain;
  std::size_t tokens;
  bool strict = false;  // a token a scan takes apart stops the parse
};

class BlockParseTest
    : public testing::TestWithParam<std::tuple<Row, const Scan*>> {};

TEST_P(BlockParseTest, ParsesAndCounts) {
  const auto& [row, scan] = GetParam();
  // As in a parser's slot: the lead, the text, the white space and the
  // sentinel's tail.
  std::vector<char> slot(kChunkLead + row.text.size() + kEndSpaceRoom +
                         kChunkTail);
  char* const data = slot.data() + kChunkLead;
  std::memcpy(data, row.text.data(), row.text.size());
  const char* const end = end_text(data + row.text.size(), true);
  EXPECT_EQ(count_tokens(data, end), row.tokens);

  std::vector<std::int32_t> values(row.values.size() + 4, -1);
  const char* pos = data;
  bool plain = true;
  const std::size_t k =
      parse_block(scan->fn, row.strict, pos, end, values, plain);
  values.resize(k);
  EXPECT_EQ(values, row.values);
  EXPECT_EQ(plain, row.plain);
  EXPECT_EQ(only_space(pos, end), row.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BlockParseTest,
    testing::Combine(
        testing::Values(
            Row{"Plain", "1 -2 +3\n4\t05", {1, -2, 3, 4, 5}, true, 5},
            Row{"OnlySpace", " \t\n\r\v\f", {}, true, 0},
            Row{"Empty", "", {}, true, 0},
            Row{"RangeLimits",
                "2147483647 -2147483648 -0",
                {2147483647, -2147483647 - 1, 0},
                true,
                3},
            Row{"AboveTheRange", "1 2147483648 5", {1}, false, 3},
            Row{"BelowTheRange", "-2147483649", {}, false, 1},
            Row{"ManyDigits", "7 99999999999999999999999 1", {7}, false, 3},
            Row{"LeadingZeros",
                std::string(100, '0') + "17 3",
                {17, 3},
                true,
                2},
            Row{"LoneSign", "1 - 2", {1}, false, 2},
            // As scanf reads it: 7, then -3.
            Row{"SignAfterDigits", "7-3 1", {7, -3, 1}, true, 3},
            Row{"SignAfterDigitsStrict", "7-3 1", {}, false, 3, true},
            Row{"SplitAfterAScanStrict",
                std::string(80, '1').replace(1, 78, 39, ' ') + " 4.5 6",
                {1, 1},
                false,
                5,
                true},
            Row{"PlainStrict",
                "1 -2 +3\n4\t05",
                {1, -2, 3, 4, 5},
                true,
                5,
                true},
            Row{"StrayByte", "1 x 2", {1}, false, 2},
            Row{"TokensAcrossWords",
                "12345678 9 1234567812345678 1 22",
                {12345678, 9},
                false,
                5}),
        testing::ValuesIn(supported(scans()))),
    [](const auto& param_info) {
      return std::get<0>(param_info.param).name + "_" +
             variant_name(std::get<1>(param_info.param));
    });

TEST(FindSpace, FindsTheFirstWhiteSpaceOrNone) {
  const std::string text = "12-x\r 5";
  EXPECT_EQ(find_space(text.data(), text.data() + text.size()),
            text.data() + 4);
  EXPECT_EQ(find_space(text.data(), text.data() + 4), nullptr);
}

// A block's text is cut out of its bytes at white space, the same wherever
// its neighbours are cut: it starts at the first white space at or after its
// nominal start (the first block at the values' start), ends with the first
// at or after its nominal end, and the last ends at the file's end, with
// white space put after it. No text where a read fails or a token runs past
// the margin.
TEST(ReadBlockText, CutsAtWhiteSpaceWithinTheMargin) {
  const std::string values = "3 5\n10 200 3000 4\n";
  const std::string long_token = "1 " + std::string(6000, '7') + " 2 ";
  struct CutRow {
    const char* what;
    const std::string& text;
    std::int64_t offset;
    std::size_t block_size;
    std::size_t i;
    std::optional<std::string> cut;  // the text, the sentinel not included
    std::int64_t next_start;
    std::size_t bad_from = std::numeric_limits<std::size_t>::max();
  };
  const CutRow rows[] = {
      {"the first block, from the values' start", values, 4, 5, 0, "10 200 ",
       10},
      {"a block that starts in a token", values, 4, 5, 1, " 3000 ", 15},
      {"the last block, to the file's end", values, 4, 5, 2, " 4\n ", 18},
      {"a token past the margin at the end", long_token, 0, 1000, 0,
       std::nullopt, 0},
      {"a token past the margin at the start", long_token, 0, 1000, 1,
       std::nullopt, 0},
      {"the last block, after the long token", long_token, 0, 1000, 6, " 2  ",
       6005},
      {"a read that fails", values, 4, 5, 1, std::nullopt, 0, 12},
  };
  for (const CutRow& row : rows) {
    const ChunkedSource source{row.text, 3, {}, row.bad_from};
    const BlockFile file{
        ChunkedSource::read_at, const_cast<ChunkedSource*>(&source), row.offset,
        static_cast<std::int64_t>(row.text.size()), row.block_size};
    std::vector<char> slot(kChunkLead + row.block_size + kBlockMargin +
                           kEndSpaceRoom + kChunkTail);
    const std::optional<BlockText> text =
        read_block_text(file, row.i, slot.data() + kChunkLead);
    ASSERT_EQ(text.has_value(), row.cut.has_value()) << row.what;
    if (!text) continue;
    EXPECT_EQ(std::string(text->begin, text->end), *row.cut) << row.what;
    EXPECT_EQ(*text->end, kSentinel) << row.what;
    EXPECT_EQ(text->next_start, row.next_start) << row.what;
  }
}

}  // namespace
}  // namespace windowcount
