#include "read/int_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "chunked_source.h"
#include "read/scans.h"
#include "supported_variants.h"

namespace windowcount {
namespace {

// One read's outcome: the status, and the value when there is one.
struct Read {
  ReadStatus status;
  std::int32_t value = 0;
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
  static const char* const kNames[] = {"value", "not-integer", "end", "range",
                                       "input-error"};
  out << kNames[static_cast<int>(read.status)];
  if (read.status == ReadStatus::kValue) out << ' ' << read.value;
  return out;
}

constexpr Read V(std::int32_t v) { return {ReadStatus::kValue, v}; }
constexpr Read kNot{ReadStatus::kNotInteger};
constexpr Read kEnd{ReadStatus::kEndOfInput};
constexpr Read kRange{ReadStatus::kOutOfRange};

struct Row {
  std::string name;
  std::string input;
  std::vector<Read> reads;  // the reads in order; more are not made
};

// Every row runs with each of these (source chunk, buffer capacity) pairs, so
// that tokens split across refills in every place.
const std::vector<std::pair<std::size_t, std::size_t>> kShapes = {
    {1, 2}, {1, 64}, {3, 4}, {7, 5}, {1 << 20, 2}, {1 << 20, 1 << 16}};

class IntReaderTest
    : public testing::TestWithParam<std::tuple<Row, std::size_t, const Scan*>> {
};

TEST_P(IntReaderTest, ReadsLikeScanf) {
  const auto& [row, shape_index, scan] = GetParam();
  const auto [chunk, capacity] = kShapes[shape_index];
  ChunkedSource source{row.input, chunk};
  std::vector<char> buffer(capacity + kChunkReserved);
  DirectReads direct(ChunkedSource::read, &source, buffer);
  IntReader reader(direct, scan->fn);
  std::vector<Read> got;
  for (std::size_t i = 0; i < row.reads.size(); ++i) {
    std::int32_t value = 0;
    const ReadStatus status = reader.next(value);
    got.push_back({status, status == ReadStatus::kValue ? value : 0});
  }
  EXPECT_EQ(got, row.reads) << "chunk " << chunk << ", capacity " << capacity;
}

// read_values() stores what next() reads, 0 where it reads no integer, and
// stops where it finds an integer out of range.
TEST_P(IntReaderTest, ReadValuesAgreesWithNext) {
  const auto& [row, shape_index, scan] = GetParam();
  const auto [chunk, capacity] = kShapes[shape_index];
  std::vector<std::int32_t> expected;
  for (const Read& read : row.reads) {
    if (read.status == ReadStatus::kOutOfRange) break;
    expected.push_back(read.value);
  }
  ChunkedSource source{row.input, chunk};
  std::vector<char> buffer(capacity + kChunkReserved);
  DirectReads direct(ChunkedSource::read, &source, buffer);
  IntReader reader(direct, scan->fn);
  std::vector<std::int32_t> values(row.reads.size(), -1);
  ReadStatus stop = ReadStatus::kValue;
  const std::size_t filled = reader.read_values(values, stop);
  if (stop == ReadStatus::kEndOfInput) {
    // No later read finds an integer: the rest are zeros, left unstored.
    EXPECT_TRUE(
        std::all_of(values.begin() + static_cast<std::ptrdiff_t>(filled),
                    values.end(), [](std::int32_t v) { return v == -1; }));
    std::fill(values.begin() + static_cast<std::ptrdiff_t>(filled),
              values.end(), 0);
  } else {
    values.resize(filled);
    if (filled < row.reads.size()) {
      EXPECT_EQ(stop, ReadStatus::kOutOfRange);
    }
  }
  EXPECT_EQ(values, expected) << "chunk " << chunk << ", capacity " << capacity;
}

const std::string kLongZeros(5000, '0');

INSTANTIATE_TEST_SUITE_P(
    Rows, IntReaderTest,
    testing::Combine(
        testing::Values(
            Row{"AllWhiteSpace",
                " 12\t-34\n+56\r\n\v\f7 ",
                {V(12), V(-34), V(56), V(7), kEnd}},
            Row{"LeadingZeros",
                "007 -0000 +000000000002147483647",
                {V(7), V(0), V(2147483647), kEnd}},
            Row{"RangeEnds",
                "2147483647 -2147483648 -0000002147483648",
                {V(2147483647), V(-2147483648), V(-2147483648), kEnd}},
            Row{"EightDigitsAndMore",
                "12345678 123456789 1234567890 0000000012345678 -99999999",
                {V(12345678), V(123456789), V(1234567890), V(12345678),
                 V(-99999999), kEnd}},
            Row{"SlashAfterDigits", "12/", {V(12), kNot}},
            Row{"ColonAfterDigits", "34:5", {V(34), kNot}},
            Row{"HighByteAfterDigits", "56\xb9", {V(56), kNot}},
            Row{"AboveMaximum", "2147483648 1", {kRange}},
            Row{"BelowMinimum", "-2147483649", {kRange}},
            Row{"TwoToThe32", "4294967296", {kRange}},
            Row{"ManyDigits", "123456789012345678901234567890", {kRange}},
            Row{"OutOfRangeAfterValues",
                "1 2 4294967296 3",
                {V(1), V(2), kRange}},
            Row{"LongLeadingZeros",
                kLongZeros + "42 -" + kLongZeros + "1",
                {V(42), V(-1), kEnd}},
            Row{"SignedNumbersAdjacent", "3-5+7", {V(3), V(-5), V(7), kEnd}},
            Row{"GarbageStaysUnread", "1 x 2", {V(1), kNot, kNot, kNot}},
            Row{"DigitsThenGarbage", "12ab", {V(12), kNot, kNot}},
            Row{"NulByteStaysUnread",
                std::string("5\0 6", 4),
                {V(5), kNot, kNot}},
            Row{"CtrlZStaysUnread", "1\x1a 2", {V(1), kNot, kNot}},
            Row{"LoneSignIsConsumed",
                "1 - 2 + 3",
                {V(1), kNot, V(2), kNot, V(3), kEnd}},
            Row{"SignBeforeSign", "+-5", {kNot, V(-5), kEnd}},
            Row{"SignAtEnd", "-", {kNot, kEnd, kEnd}},
            Row{"Empty", "", {kEnd, kEnd}},
            Row{"Blank", "  \r\n\t ", {kEnd, kEnd}}),
        testing::Range<std::size_t>(0, kShapes.size()),
        testing::ValuesIn(supported(scans()))),
    [](const auto& param_info) {
      return std::get<0>(param_info.param).name + "_" +
             std::to_string(std::get<1>(param_info.param)) + "_" +
             variant_name(std::get<2>(param_info.param));
    });

// consumed() counts the bytes a scanf-based reader would have taken: up to the
// last digit of the last value, or to the byte where the reads stopped, over
// every refill.
struct ConsumedRow {
  std::string name;
  std::string input;
  std::size_t values;  // read with read_values()
  std::uint64_t consumed;
};

class IntReaderConsumedTest
    : public testing::TestWithParam<std::tuple<ConsumedRow, std::size_t>> {};

TEST_P(IntReaderConsumedTest, StopsWhereScanfWould) {
  const auto& [row, shape_index] = GetParam();
  const auto [chunk, capacity] = kShapes[shape_index];
  ChunkedSource source{row.input, chunk};
  std::vector<char> buffer(capacity + kChunkReserved);
  DirectReads direct(ChunkedSource::read, &source, buffer);
  IntReader reader(direct, scans().best().fn);
  std::vector<std::int32_t> values(row.values);
  ReadStatus failure = ReadStatus::kValue;
  reader.read_values(values, failure);
  EXPECT_EQ(reader.consumed(), row.consumed)
      << "chunk " << chunk << ", capacity " << capacity;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IntReaderConsumedTest,
    testing::Combine(
        testing::Values(ConsumedRow{"AfterTheLastValue", "3 5 7 rest", 3, 5},
                        ConsumedRow{"WhiteSpaceToTheEnd", " 12 \n ", 2, 6},
                        ConsumedRow{"AtAStrayByte", "1 x 2", 3, 2},
                        ConsumedRow{"AfterALoneSign", "1 - 2 3", 3, 5},
                        ConsumedRow{"AfterAValueOutOfRange", "1 99999999999 3",
                                    3, 13},
                        ConsumedRow{"OverManyRefills",
                                    [] {
                                      std::string text;
                                      for (int i = 0; i < 5000; ++i)
                                        text += "-7 ";
                                      return text;
                                    }(),
                                    5000, 14999}),
        testing::Range<std::size_t>(0, kShapes.size())),
    [](const auto& param_info) {
      return std::get<0>(param_info.param).name + "_" +
             std::to_string(std::get<1>(param_info.param));
    });

// A failed read tells where its token starts and what it is: the sign and
// digits of a value out of range, whole however it was chunked; the bytes of
// one that is not an integer up to white space, as far as they were read.
struct TokenRow {
  std::string name;
  std::string input;
  std::size_t read;      // the failing read, counted from 1
  ReadStatus status;     // its status
  std::uint64_t offset;  // where its token starts
  std::string token;     // the token, whole (or its first Token::kMost bytes)
  std::size_t at_least;  // bytes of it shown however it was chunked
  bool cut = false;
};

class IntReaderTokenTest
    : public testing::TestWithParam<std::tuple<TokenRow, std::size_t>> {};

TEST_P(IntReaderTokenTest, TellsWhereAndWhatTheTokenIs) {
  const auto& [row, shape_index] = GetParam();
  const auto [chunk, capacity] = kShapes[shape_index];
  ChunkedSource source{row.input, chunk};
  std::vector<char> buffer(capacity + kChunkReserved);
  DirectReads direct(ChunkedSource::read, &source, buffer);
  IntReader reader(direct, scans().best().fn);
  std::int32_t value = 0;
  for (std::size_t i = 1; i < row.read; ++i) {
    ASSERT_EQ(reader.next(value), ReadStatus::kValue);
  }
  ASSERT_EQ(reader.next(value), row.status);
  EXPECT_EQ(reader.token_offset(), row.offset);
  const std::string_view got = reader.token().text();
  const bool whole = chunk >= row.input.size() && capacity >= row.input.size();
  if (whole || row.status == ReadStatus::kOutOfRange) {
    EXPECT_EQ(got, row.token);
    EXPECT_EQ(reader.token().cut, row.cut);
  } else {
    EXPECT_TRUE(std::string_view(row.token).starts_with(got)) << got;
    EXPECT_GE(got.size(), row.at_least) << got;
  }
}

const std::string kLongGarbage(40, 'y');

INSTANTIATE_TEST_SUITE_P(
    Rows, IntReaderTokenTest,
    testing::Combine(
        testing::Values(
            TokenRow{"OutOfRange", "1 2 4294967296 3", 3,
                     ReadStatus::kOutOfRange, 4, "4294967296", 10},
            TokenRow{"NegativeOutOfRange", " \n -2147483649", 1,
                     ReadStatus::kOutOfRange, 3, "-2147483649", 11},
            TokenRow{"OutOfRangeDigitsOnly", "99999999999x", 1,
                     ReadStatus::kOutOfRange, 0, "99999999999", 11},
            TokenRow{"LongOutOfRangeIsCut", kLongZeros + "99999999999", 1,
                     ReadStatus::kOutOfRange, 0, kLongZeros.substr(0, 32), 32,
                     true},
            TokenRow{"Garbage", "1 x 2", 2, ReadStatus::kNotInteger, 2, "x", 1},
            TokenRow{"GarbageUpToWhiteSpace", "12 abc\tdef", 2,
                     ReadStatus::kNotInteger, 3, "abc", 1},
            TokenRow{"DigitsThenGarbage", "12ab", 2, ReadStatus::kNotInteger, 2,
                     "ab", 1},
            TokenRow{"LoneSign", "1 - 2", 2, ReadStatus::kNotInteger, 2, "-",
                     1},
            TokenRow{"LoneSignAtTheEnd", "1 +", 2, ReadStatus::kNotInteger, 2,
                     "+", 1},
            TokenRow{"SignThenGarbage", "+x7 1", 1, ReadStatus::kNotInteger, 0,
                     "+x7", 2},
            TokenRow{"ByteOrderMark",
                     "\xEF\xBB\xBF"
                     "5 1",
                     1, ReadStatus::kNotInteger, 0,
                     "\xEF\xBB\xBF"
                     "5",
                     1},
            TokenRow{"NulByte", std::string("5\0 6", 4), 2,
                     ReadStatus::kNotInteger, 1, std::string(1, '\0'), 1},
            TokenRow{"LongGarbageIsCut", "1 " + kLongGarbage, 2,
                     ReadStatus::kNotInteger, 2, kLongGarbage.substr(0, 32), 1,
                     true}),
        testing::Range<std::size_t>(0, kShapes.size())),
    [](const auto& param_info) {
      return std::get<0>(param_info.param).name + "_" +
             std::to_string(std::get<1>(param_info.param));
    });

// A strict reader's read_values() stops at a token that is not an integer, a
// lone sign too, where the usual one reads 0; both stop at the input's end.
TEST(IntReaderStrict, StopsAtATokenThatIsNotAnInteger) {
  struct Case {
    std::string input;
    bool strict;
    std::size_t stored;
    ReadStatus stop;
    std::vector<std::int32_t> values;
  };
  const Case kCases[] = {
      {"1 2 x 4", true, 2, ReadStatus::kNotInteger, {1, 2}},
      {"1 - 3 4", true, 1, ReadStatus::kNotInteger, {1}},
      {"1 2", true, 2, ReadStatus::kEndOfInput, {1, 2}},
      {"1 2 3 4 x", true, 4, ReadStatus::kValue, {1, 2, 3, 4}},
      {"1 - 3 4", false, 4, ReadStatus::kValue, {1, 0, 3, 4}},
      {"1 2 x 4", false, 2, ReadStatus::kEndOfInput, {1, 2}},
      {"1 2.5 3 4", true, 1, ReadStatus::kNotInteger, {1}},
      {"1 2 3 4x", true, 3, ReadStatus::kNotInteger, {1, 2, 3}},
      {"1 2 3 4\tx", true, 4, ReadStatus::kValue, {1, 2, 3, 4}},
      {"1 2-3 4", false, 4, ReadStatus::kValue, {1, 2, -3, 4}},
  };
  for (const Case& c : kCases) {
    for (const auto& [chunk, capacity] : kShapes) {
      ChunkedSource source{c.input, chunk};
      std::vector<char> buffer(capacity + kChunkReserved);
      DirectReads direct(ChunkedSource::read, &source, buffer);
      IntReader reader(direct, scans().best().fn, c.strict);
      std::vector<std::int32_t> values(4, -1);
      ReadStatus stop = ReadStatus::kValue;
      const std::size_t stored = reader.read_values(values, stop);
      EXPECT_EQ(stored, c.stored) << c.input << ", chunk " << chunk;
      EXPECT_EQ(stop, c.stop) << c.input << ", chunk " << chunk;
      values.resize(stored);
      EXPECT_EQ(values, c.values) << c.input << ", chunk " << chunk;
    }
  }
}

// A strict reader takes a token whole, up to white space or the input's end:
// one that a scan or a byte-by-byte read would take apart (digits, then more
// that is no white space) is not an integer, named whole from where it
// starts, on every scan and however the chunks cut it; the reads stop after
// its digits.
TEST(IntReaderStrict, NamesATokenThatIsNotAnIntegerWhole) {
  struct Case {
    std::string input;
    std::size_t stored;  // the values before the token
    std::string token;
  };
  const std::string kOnes(120, '1');
  std::string spaced;
  for (int k = 0; k < 60; ++k) spaced += "1 ";
  const Case kCases[] = {
      {spaced + "2.5 3", 60, "2.5"},
      {spaced + "2-3 4", 60, "2-3"},
      {spaced + "7 -2+2 9", 61, "-2+2"},
      {spaced + "3x", 60, "3x"},
      {spaced + "1,2", 60, "1,2"},
      {spaced + "0x10 5", 60, "0x10"},
      {"4 5 6 7e3", 3, "7e3"},
      {spaced + "5" + kOnes + "z", 60, "5" + kOnes.substr(0, 31)},
  };
  for (const Scan* scan : supported(scans())) {
    for (const Case& c : kCases) {
      for (const auto& [chunk, capacity] : kShapes) {
        ChunkedSource source{c.input, chunk};
        std::vector<char> buffer(capacity + kChunkReserved);
        DirectReads direct(ChunkedSource::read, &source, buffer);
        IntReader reader(direct, scan->fn, true);
        std::vector<std::int32_t> values(100, -1);
        ReadStatus stop = ReadStatus::kValue;
        const std::string where = c.input.substr(c.input.size() - 8) + ", " +
                                  std::string(scan->name) + ", chunk " +
                                  std::to_string(chunk) + ", capacity " +
                                  std::to_string(capacity);
        EXPECT_EQ(reader.read_values(values, stop), c.stored) << where;
        EXPECT_EQ(stop, ReadStatus::kNotInteger) << where;
        const std::size_t at = c.input.rfind(c.token.substr(0, 4));
        EXPECT_EQ(reader.token_offset(), at) << where;
        EXPECT_EQ(reader.token().text(), c.token) << where;
        EXPECT_EQ(reader.token().cut, c.token.size() == Token::kMost) << where;
        // Left after the token's digits, where scanf's read would stop.
        const std::size_t digits = c.input.find_first_not_of(
            "0123456789", at + (c.token[0] == '-' ? 1 : 0));
        EXPECT_EQ(reader.consumed(), digits) << where;
      }
    }
  }
}

class IntReaderScanTest : public testing::TestWithParam<const Scan*> {};

// Long inputs run the block scan's loops for short and long tokens, with
// tokens across block and refill boundaries; the values must come back as
// written.
TEST_P(IntReaderScanTest, ReadsLongInputsOfEveryWidth) {
  std::mt19937 random(7);
  const char* const kSeparators[] = {" ", "\n", "\r\n", "\t", "  \v\f "};
  for (int round = 0; round < 40; ++round) {
    std::vector<std::int32_t> expected(2000);
    std::string text;
    for (auto& v : expected) {
      const int width = static_cast<int>(random() % 10) + 1;
      std::uniform_int_distribution<std::int64_t> magnitude(
          0,
          std::min<std::int64_t>(2147483647, std::int64_t{1} << (3 * width)));
      v = static_cast<std::int32_t>(magnitude(random) *
                                    (random() % 2 == 0 ? 1 : -1));
      if (v < 0) text += '-';
      if (v >= 0 && random() % 16 == 0) text += '+';
      if (random() % 16 == 0) text += "00";
      text += std::to_string(v < 0 ? -std::int64_t{v} : std::int64_t{v});
      text += kSeparators[random() % (round % 2 == 0 ? 1 : 5)];
    }
    const std::size_t capacity = round % 4 == 0 ? 100 + random() % 300 : 65536;
    ChunkedSource source{text, round % 3 == 0 ? 1 + random() % 500 : 1 << 20};
    std::vector<char> buffer(capacity + kChunkReserved);
    DirectReads direct(ChunkedSource::read, &source, buffer);
    IntReader reader(direct, GetParam()->fn);
    std::vector<std::int32_t> values(expected.size());
    ReadStatus failure = ReadStatus::kValue;
    ASSERT_EQ(reader.read_values(values, failure), values.size());
    ASSERT_EQ(values, expected) << "round " << round;
  }
}

// A long run of 10-digit tokens with room for more than a block's tokens
// takes them two at a time with a range check on each; one out of range
// stops the read at its index, whichever of a pair it is.
TEST_P(IntReaderScanTest, StopsAtAnOutOfRangeTokenAmongLongOnes) {
  const std::pair<std::size_t, std::string> kBad[] = {{0, "4294967296"},
                                                      {1, "2147483648"},
                                                      {2, "9999999999"},
                                                      {3, "-2147483649"}};
  for (const auto& [at, token] : kBad) {
    std::vector<std::int32_t> expected;
    std::string text;
    for (std::size_t i = 0; i < 100; ++i) {
      const auto value = static_cast<std::int32_t>(1'000'000'000 + i);
      if (i == at) {
        text += token;
      } else {
        text += std::to_string(value);
        if (i < at) expected.push_back(value);
      }
      text += ' ';
    }
    ChunkedSource source{text};
    std::vector<char> buffer((1 << 16) + kChunkReserved);
    DirectReads direct(ChunkedSource::read, &source, buffer);
    IntReader reader(direct, GetParam()->fn);
    std::vector<std::int32_t> values(100, -1);
    ReadStatus failure = ReadStatus::kValue;
    ASSERT_EQ(reader.read_values(values, failure), at) << token;
    EXPECT_EQ(failure, ReadStatus::kOutOfRange) << token;
    values.resize(at);
    EXPECT_EQ(values, expected) << token;
  }
}

// Random text with every token width from 1 to 20 digits at every offset,
// signs, lone signs, leading zeros and values out of range, read in one
// read_values() call after another, must give what next() gives on its own:
// the block scan must hand over to next() in the right place every time.
TEST_P(IntReaderScanTest, ReadValuesAgreesWithNextOnRandomText) {
  std::mt19937 random(11);
  const char* const kSeparators[] = {" ", "\n",  "\r\n", "\t", "  ",
                                     "",  " - ", " + ",  " +-"};
  for (int round = 0; round < 60; ++round) {
    std::string text;
    for (int token = 0; token < 3000; ++token) {
      const int width = random() % 8 == 0 ? static_cast<int>(random() % 20) + 1
                                          : static_cast<int>(random() % 10) + 1;
      const int sign = static_cast<int>(random() % 3);
      if (sign != 0) text += sign == 1 ? '-' : '+';
      const bool zeros = random() % 8 == 0;
      for (int i = 0; i < width; ++i) {
        text += static_cast<char>('0' +
                                  (zeros && i < width / 2 ? 0 : random() % 10));
      }
      const char* separator = kSeparators[random() % 9];
      // Without a separator the next token must start with a sign.
      text += *separator == 0 ? "-" : separator;
    }
    if (round % 2 == 1) text += "7x 8";

    std::vector<std::int32_t> expected;
    {
      ChunkedSource source{text};
      std::vector<char> buffer((1 << 16) + kChunkReserved);
      DirectReads direct(ChunkedSource::read, &source, buffer);
      IntReader reader(direct, scans().best().fn);
      for (std::size_t i = 0; i < 6000; ++i) {
        std::int32_t value = 0;
        const ReadStatus status = reader.next(value);
        if (status == ReadStatus::kOutOfRange) continue;
        expected.push_back(status == ReadStatus::kValue ? value : 0);
      }
    }
    const std::size_t capacity = round % 3 == 0 ? 64 + random() % 400 : 65536;
    ChunkedSource source{text, round % 4 == 0 ? 1 + random() % 300 : 1 << 20};
    std::vector<char> buffer(capacity + kChunkReserved);
    DirectReads direct(ChunkedSource::read, &source, buffer);
    IntReader reader(direct, GetParam()->fn);
    std::vector<std::int32_t> values(expected.size());
    std::size_t filled = 0;
    while (filled < values.size()) {
      ReadStatus stop = ReadStatus::kValue;
      filled += reader.read_values(
          std::span(values).subspan(
              filled, std::min<std::size_t>(values.size() - filled,
                                            1 + random() % 2000)),
          stop);
      if (stop == ReadStatus::kEndOfInput) break;  // zeros from here on
    }
    ASSERT_EQ(values, expected) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Scans, IntReaderScanTest,
                         testing::ValuesIn(supported(scans())),
                         [](const auto& param_info) {
                           return variant_name(param_info.param);
                         });

TEST(IntReaderInput, ReportsAnErrorFromTheSource) {
  ChunkedSource source{"12 34", 3, {{1, EIO}}};
  char buffer[kChunkReserved + 8];
  DirectReads direct(ChunkedSource::read, &source, buffer);
  IntReader reader(direct, scans().best().fn);
  std::int32_t value = 0;
  ASSERT_EQ(reader.next(value), ReadStatus::kValue);
  EXPECT_EQ(reader.next(value), ReadStatus::kInputError);
  EXPECT_EQ(reader.input_error(), EIO);
  EXPECT_EQ(reader.next(value), ReadStatus::kInputError);
}

TEST(IntReaderInput, RetriesAnInterruptedRead) {
  ChunkedSource source{"12 34", 3, {{0, EINTR}, {2, EINTR}}};
  char buffer[kChunkReserved + 8];
  DirectReads direct(ChunkedSource::read, &source, buffer);
  IntReader reader(direct, scans().best().fn);
  std::int32_t value = 0;
  ASSERT_EQ(reader.next(value), ReadStatus::kValue);
  EXPECT_EQ(value, 12);
  ASSERT_EQ(reader.next(value), ReadStatus::kValue);
  EXPECT_EQ(value, 34);
}

TEST(IntReaderInput, EndOfInputIsFinal) {
  // A terminal can deliver more bytes after an end of input; they are not read.
  const std::string_view text = "7 8";
  ChunkedSource source{text.substr(0, 1), 1};
  char buffer[kChunkReserved + 8];
  DirectReads direct(ChunkedSource::read, &source, buffer);
  IntReader reader(direct, scans().best().fn);
  std::int32_t value = 0;
  ASSERT_EQ(reader.next(value), ReadStatus::kValue);
  ASSERT_EQ(reader.next(value), ReadStatus::kEndOfInput);
  source.text = text;
  EXPECT_EQ(reader.next(value), ReadStatus::kEndOfInput);
}

}  // namespace
}  // namespace windowcount
