/*
 * Checks read_input from input.h, which reads the header and values through an IntReader into a
 * caller's store. It reports failures as an InputError with a kind, field, n, index and errno. The
 * rows use 5-byte chunks and count the values read with count_windows against m, so one count
 * checks both the values and m. The other tests check that values is a view on the store, that
 * reading stops after n values, and that a read failure keeps its errno.
 */
#include "input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "chunked_source.h"
#include "window_count.h"

namespace windowcount {

// Prints a mismatched InputError in gtest failures, with kind and field as integers.
std::ostream& operator<<(std::ostream& out, const InputError& error) {
  return out << "{kind " << static_cast<int>(error.kind) << ", field "
             << static_cast<int>(error.field) << ", n " << error.n << ", index "
             << error.index << ", errno " << error.error_number << "}";
}

namespace {

struct Finished {
  Input input;
  std::vector<std::int32_t> store;
  int reads;
};

// The IntReader reads into a buffer of 64 bytes plus kReserved. source.reads is copied out before
// the local copy of the source goes away.
Finished run(ChunkedSource source, std::size_t store_size = 8) {
  char buffer[64 + IntReader::kReserved];
  IntReader reader(ChunkedSource::read, &source, buffer);
  Finished finished{{}, std::vector<std::int32_t>(store_size, 0), 0};
  finished.input = read_input(reader, finished.store);
  finished.reads = source.reads;
  return finished;
}

InputError error(InputErrorKind kind, HeaderField field = HeaderField::kN) {
  return InputError{kind, field};
}

InputError above_capacity(std::int32_t n) {
  InputError e = error(InputErrorKind::kAboveCapacity);
  e.n = n;
  return e;
}

// index counts values from 1: "3 5 1 2147483648 3" fails at index 2.
InputError value_out_of_range(std::size_t index) {
  InputError e = error(InputErrorKind::kValueOutOfRange);
  e.index = index;
  return e;
}

struct Row {
  std::string name;
  std::string input;
  std::int32_t count;  // the windows over the values read, when no error
  InputError error;
};

class ReadInputTest : public testing::TestWithParam<Row> {};

TEST_P(ReadInputTest, ReadsOrFails) {
  const Row& row = GetParam();
  const Finished result = run(ChunkedSource{row.input, 5});
  ASSERT_EQ(result.input.error, row.error);
  if (row.error.kind == InputErrorKind::kNone) {
    // The count is done outside read_input, over the values it read, zeros included, against m.
    EXPECT_EQ(count_windows(result.input.values, result.input.m), row.count);
  }
}

using Kind = InputErrorKind;

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadInputTest,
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
        Row{"NNotInteger", "x 5", 0, error(Kind::kNotInteger)},
        Row{"NLoneSign", "- 3 5", 0, error(Kind::kNotInteger)},
        Row{"MNotInteger", "3 five 1 2 3", 0,
            error(Kind::kNotInteger, HeaderField::kM)},
        Row{"NOutOfRange", "2147483648 5", 0, error(Kind::kOutOfRange)},
        Row{"MOutOfRange", "1 -2147483649 5", 0,
            error(Kind::kOutOfRange, HeaderField::kM)},
        Row{"AboveCapacity", "9 5 1", 0, above_capacity(9)},
        Row{"ValueOutOfRange", "3 5 1 2147483648 3", 0, value_out_of_range(2)}),
    [](const testing::TestParamInfo<Row>& param_info) {
      return param_info.param.name;
    });

TEST(ReadInput, FillsTheStoreInOrderAndNothingElse) {
  const Finished result = run(ChunkedSource{"3 0 -7 x 9"});
  ASSERT_EQ(result.input.error, InputError{});
  EXPECT_EQ(result.store, (std::vector<std::int32_t>{-7, 0, 0, 0, 0, 0, 0, 0}));
  // values points into the caller's store and covers only n = 3 entries, not all 8 slots.
  EXPECT_EQ(result.input.values.data(), result.store.data());
  EXPECT_EQ(result.input.values.size(), 3u);
}

TEST(ReadInput, FillsTheWholeStore) {
  const Finished result = run(ChunkedSource{"4 10 1 2 3 4"}, 4);
  ASSERT_EQ(result.input.error, InputError{});
  EXPECT_EQ(count_windows(result.input.values, result.input.m), 10);
}

TEST(ReadInput, StopsReadingAfterTheLastValue) {
  // Chunks of 4 bytes: "3 5\n", "1 2 ", "3\n7 ", ... The third read ends the
  // last value; a fourth would wait on a pipe that stays open.
  const Finished result = run(ChunkedSource{"3 5\n1 2 3\n7 8 9 10 11", 4});
  ASSERT_EQ(result.input.error, InputError{});
  EXPECT_EQ(result.input.values.size(), 3u);
  EXPECT_EQ(result.reads, 3);
}

TEST(ReadInput, ReportsAReadFailureWithItsErrno) {
  InputError want = error(Kind::kReadFailure);
  want.error_number = EIO;
  EXPECT_EQ(run(ChunkedSource{"3 5 1 2 3", 4, {{1, EIO}}}).input.error, want);
  // A failure on the second read, after the first 4-byte chunk, and a failure on the very first
  // read both give kReadFailure with EIO.
  EXPECT_EQ(run(ChunkedSource{"3 5 1 2 3", 1, {{0, EIO}}}).input.error, want);
}

}  // namespace
}  // namespace windowcount
