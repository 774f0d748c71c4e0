// The read-and-count entry with one stage: the header, the values and the
// errors, as the program meets them. (pipeline_test.cpp runs it with more.)
#include "run/count_input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "chunked_source.h"
#include "count/window_count.h"
#include "read/scans.h"

namespace windowcount {

// gtest prints both sides of a failed ASSERT_EQ on InputError with this. Kind and field are
// printed as integers, and a cut token is followed by "...". It is in windowcount, not the unnamed
// namespace, so lookup by argument finds it.
std::ostream& operator<<(std::ostream& out, const InputError& error) {
  return out << "{kind " << static_cast<int>(error.kind) << ", field "
             << static_cast<int>(error.field) << ", n " << error.n << ", index "
             << error.index << ", errno " << error.error_number << ", offset "
             << error.offset << ", token '" << error.token.text() << "'"
             << (error.token.cut ? "..." : "") << "}";
}

namespace {

// What one run leaves: the result, the store as the run left it, and how many reads the source
// served.
struct Finished {
  Counted counted;
  std::vector<std::int32_t> store;
  int reads;
};

// Reads and counts `source` with a store of `store_size` values, accepting
// n up to `max_values`.
Finished run(ChunkedSource source, std::size_t store_size = 8,
             std::int32_t max_values = 8, bool strict = false) {
  // A capacity of 64 bytes plus kChunkReserved, the same shape int_reader_test.cpp gives its
  // buffers.
  std::vector<char> buffer(64 + kChunkReserved);
  // The store starts at -1, so a slot the run wrote, even with 0, can be told apart from one it
  // never touched.
  Finished finished{{}, std::vector<std::int32_t>(store_size, -1), 0};
  // max_values, not the store's size, bounds n. With a store of 8, n = 20000 reads when max_values
  // is 20000, while "9 5 1" with max_values 8 fails as kAboveCapacity.
  const RunOptions options{.scan = scans().best().fn,
                           .count = count_kernels().best().fn,
                           .threads = 1,
                           .max_values = max_values,
                           .strict = strict};
  finished.counted =
      count_input({.read = ChunkedSource::read, .context = &source}, options,
                  {buffer, {}, finished.store});
  // source is this function's own copy, so its read count must be taken here, before it goes out
  // of scope.
  finished.reads = source.reads;
  return finished;
}

// The expected error sets only its kind and field, and everything else keeps its default. Field
// stays kN also for kinds such as kEmptyInput and kAboveCapacity.
InputError error(InputErrorKind kind, HeaderField field = HeaderField::kN) {
  return InputError{kind, field};
}

// `e` at the token `text`, `offset` bytes into the input.
InputError at(InputError e, std::uint64_t offset, std::string_view text,
              bool cut = false) {
  e.offset = offset;
  // Copies the expected token bytes. For LongTokenIsCut these are the first 32 of its 50 digits,
  // with cut set.
  e.token.append(text.data(), text.data() + text.size());
  e.token.cut = cut;
  return e;
}

// index counts values from 1: in "3 5 1 2147483648 3" the value out of range is the second, so the
// index is 2.
InputError value_error(InputErrorKind kind, std::size_t index) {
  InputError e = error(kind);
  e.index = index;
  return e;
}

InputError above_capacity(std::int32_t n) {
  InputError e = error(InputErrorKind::kAboveCapacity);
  e.n = n;
  return e;
}

struct Row {
  std::string name;
  std::string input;
  std::int32_t count;  // the windows over the values read, when no error
  InputError error;
  bool strict = false;
};

class CountInputTest : public testing::TestWithParam<Row> {};

TEST_P(CountInputTest, CountsOrFails) {
  const Row& row = GetParam();
  // Chunks of 5 bytes split several tokens across reads, so the rows also check how a token is
  // joined, or cut, at a chunk boundary.
  const Finished result = run(ChunkedSource{row.input, 5}, 8, 8, row.strict);
  ASSERT_EQ(result.counted.error, row.error);
  // The count is compared only when no error is expected.
  if (row.error.kind == InputErrorKind::kNone) {
    EXPECT_EQ(result.counted.count, row.count);
  }
}

using Kind = InputErrorKind;

// 40 zeros, more than the 32 bytes a token keeps, so the token is cut.
const std::string kZeros(40, '0');

// Offsets count every byte before the token: 4 in the NAfterWhiteSpace input, for the blank, CR,
// LF and blank. A byte order mark is not skipped, so it is part of the token at offset 0. Lenient
// rows read a stray token as 0 and every value after it too, so "4 100 1 x 2 3" gives 1 0 0 0,
// while a lone sign alone reads 0 and the reading goes on.
INSTANTIATE_TEST_SUITE_P(
    Rows, CountInputTest,
    testing::Values(
        Row{"Example", "3 5\n1 2 3\n", 5, {}},
        Row{"SpreadOverLines", "3\n\n5 1\r\n2\t\n3", 5, {}},
        Row{"NoValues", "0 5", 0, {}},
        Row{"NegativeCount", "-4 5 1 2 3", 0, {}},
        Row{"TokensAfterTheLastValue", "3 5 1 2 3 9 9 x", 5, {}},
        Row{"MissingValuesAreZero", "3 5 1 2", 6, {}},
        Row{"GarbageValueAndAllAfterAreZero", "4 100 1 x 2 3", 10, {}},
        Row{"LoneSignValueIsZero", "4 1 1 - 2 3", 3, {}},
        Row{"ValueOutOfRangeAfterTheLastIsNotRead", "1 5 1 99999999999", 1, {}},
        Row{"HeaderWithoutSpace", "2-1 -1 -1", 3, {}},
        Row{"Empty", "", 0, error(Kind::kEmptyInput)},
        Row{"Blank", " \n\t\r\n", 0, error(Kind::kEmptyInput)},
        Row{"OnlyN", "3\n", 0, error(Kind::kNoLimit)},
        Row{"NNotInteger", "x 5", 0, at(error(Kind::kNotInteger), 0, "x")},
        Row{"NLoneSign", "- 3 5", 0, at(error(Kind::kNotInteger), 0, "-")},
        Row{"NAfterWhiteSpace", " \r\n x 5", 0,
            at(error(Kind::kNotInteger), 4, "x")},
        Row{"NWithAByteOrderMark",
            "\xEF\xBB\xBF"
            "3 5 1 2 3",
            0,
            at(error(Kind::kNotInteger), 0,
               "\xEF\xBB\xBF"
               "3")},
        Row{"MNotInteger", "3 ab 1 2 3", 0,
            at(error(Kind::kNotInteger, HeaderField::kM), 2, "ab")},
        // Chunks of 5 bytes, "3 fiv" and "e 1 2": a token that stops the
        // reads shows as far as it was read, no further.
        Row{"MNotIntegerCutAtTheChunk", "3 five 1 2 3", 0,
            at(error(Kind::kNotInteger, HeaderField::kM), 2, "fiv")},
        Row{"MSignAcrossChunks", "3   -x 1 2 3", 0,
            at(error(Kind::kNotInteger, HeaderField::kM), 4, "-x")},
        Row{"NOutOfRange", "2147483648 5", 0,
            at(error(Kind::kOutOfRange), 0, "2147483648")},
        Row{"MOutOfRange", "1 -2147483649 5", 0,
            at(error(Kind::kOutOfRange, HeaderField::kM), 2, "-2147483649")},
        Row{"AboveCapacity", "9 5 1", 0, above_capacity(9)},
        Row{"ValueOutOfRange", "3 5 1 2147483648 3", 0,
            at(value_error(Kind::kValueOutOfRange, 2), 6, "2147483648")},
        Row{"ValueOutOfRangeAcrossChunks", "3 5 1 2 -0004294967296 3", 0,
            at(value_error(Kind::kValueOutOfRange, 3), 8, "-0004294967296")},
        Row{"LongTokenIsCut", "1 5 " + kZeros + "4294967296", 0,
            at(value_error(Kind::kValueOutOfRange, 1), 4, kZeros.substr(0, 32),
               true)},
        // Strict: a token that is not an integer, or an early end, fails.
        Row{"StrictWholeInput", "3 5 1 2 3", 5, {}, true},
        Row{"StrictTokensAfterTheLastValue", "3 5 1 2 3 x - y", 5, {}, true},
        Row{"StrictTheLastTokenGoesOn", "3 5 1 2 3x - y", 0,
            at(value_error(Kind::kValueNotInteger, 3), 8, "3x"), true},
        Row{"StrictHeaderTokenGoesOn", "3 5. 1 2 3", 0,
            at(error(Kind::kNotInteger, HeaderField::kM), 2, "5."), true},
        Row{"StrictNegativeCount", "-4 5", 0, {}, true},
        Row{"StrictGarbage", "3 5 1 x 3", 0,
            at(value_error(Kind::kValueNotInteger, 2), 6, "x"), true},
        Row{"StrictLoneSign", "4 1 1 - 2 3", 0,
            at(value_error(Kind::kValueNotInteger, 2), 6, "-"), true},
        Row{"StrictSignThenGarbage", "3 5 1 +x", 0,
            at(value_error(Kind::kValueNotInteger, 2), 6, "+x"), true},
        Row{"StrictDigitsThenGarbage", "3 5 1.5 3", 0,
            at(value_error(Kind::kValueNotInteger, 1), 4, "1.5"), true},
        Row{"StrictTokenAcrossChunks", "3 5 1 2 -300000.5 3", 0,
            at(value_error(Kind::kValueNotInteger, 3), 8, "-300000.5"), true},
        Row{"StrictEndsEarly", "3 5 1 2", 0, ends_early(2, 3), true},
        Row{"StrictEndsEarlyAfterWhiteSpace", "3 5 1 2 \n\n", 0,
            ends_early(2, 3), true},
        Row{"StrictEndsAfterTheHeader", "3 5", 0, ends_early(0, 3), true},
        Row{"StrictValueOutOfRange", "3 5 1 2147483648 3", 0,
            at(value_error(Kind::kValueOutOfRange, 2), 6, "2147483648"), true}),
    [](const testing::TestParamInfo<Row>& param_info) {
      // The row's name becomes the test's suffix, so each name must be unique and made of letters,
      // digits and underscores.
      return param_info.param.name;
    });

TEST(CountInput, StoresTheValuesReadInOrderAndNothingElse) {
  // After the stray byte every value is 0: those are counted, not stored.
  const Finished result = run(ChunkedSource{"4 0 -7 2 x 9"});
  ASSERT_EQ(result.counted.error, InputError{});
  // Only the two values read before x land in the store; slots 2 to 7 keep the -1 from run().
  EXPECT_EQ(result.store,
            (std::vector<std::int32_t>{-7, 2, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(result.counted.count, 10);
}

// A store of exactly n = 4 slots, with max_values 4, takes every value; 10 is all 4·5/2 windows of
// four values.
TEST(CountInput, FillsTheWholeStore) {
  const Finished result = run(ChunkedSource{"4 10 1 2 3 4"}, 4, 4);
  ASSERT_EQ(result.counted.error, InputError{});
  EXPECT_EQ(result.counted.count, 10);
}

// Twenty thousand values against a store of 8. The count must match a run whose store holds them
// all, and the small store must stay all -1, so the values were held outside the store.
TEST(CountInput, HoldsMoreValuesThanTheWorkspaceInMemoryOfTheirOwn) {
  std::string text = "20000 5\n";
  for (int k = 0; k < 20000; ++k) text += k % 7 == 0 ? "3 " : "1 ";
  const Finished big = run(ChunkedSource{text, 1000}, 8, 20000);
  const Finished fits = run(ChunkedSource{text, 1000}, 20000, 20000);
  ASSERT_EQ(big.counted.error, InputError{});
  EXPECT_EQ(big.counted.count, fits.counted.count);
  EXPECT_EQ(big.store, std::vector<std::int32_t>(8, -1));
}

TEST(CountInput, AnswersAHugeNWithAShortInputFromTheZeros) {
  // n = 2^31 - 1: the 2^31 - 4 zeros after the three values are never stored.
  // The window [2, 3] then only grows: lengths 1, 2, 2, then 3 to n - 1.
  const std::int64_t n = 2'147'483'647;
  const Finished result =
      run(ChunkedSource{"2147483647 5 1 2 3"}, 8, 2'147'483'647);
  ASSERT_EQ(result.counted.error, InputError{});
  // The expected count is 1 + 2 + 2 plus the sum of 3 to n - 1, which is 5 + (n - 1)n/2 - 3,
  // reduced by kModulus before the comparison.
  EXPECT_EQ(result.counted.count, (5 + (n - 1) * n / 2 - 3) % kModulus);
}

TEST(CountInput, StopsReadingAfterTheLastValue) {
  // Chunks of 4 bytes: "3 5\n", "1 2 ", "3\n7 ", ... The third read ends the
  // last value; a fourth would wait on a pipe that stays open.
  const Finished result = run(ChunkedSource{"3 5\n1 2 3\n7 8 9 10 11", 4});
  ASSERT_EQ(result.counted.error, InputError{});
  EXPECT_EQ(result.counted.count, 5);
  EXPECT_EQ(result.reads, 3);
}

TEST(CountInput, ReportsAReadFailureWithItsErrno) {
  InputError want = error(Kind::kReadFailure);
  want.error_number = EIO;
  // With chunks of 4, the first read serves "3 5 " and the second fails. With chunks of 1, the
  // very first read fails, before n is known. Both give kReadFailure with EIO and defaults
  // elsewhere.
  EXPECT_EQ(run(ChunkedSource{"3 5 1 2 3", 4, {{1, EIO}}}).counted.error, want);
  EXPECT_EQ(run(ChunkedSource{"3 5 1 2 3", 1, {{0, EIO}}}).counted.error, want);
}

}  // namespace
}  // namespace windowcount
