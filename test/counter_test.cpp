/*
 * Runs count_input from counter.h on an IntReader over a StringSource served in chunks, and checks
 * the Outcome: its count when ok, or the exact message text when not. The rows use 5-byte chunks
 * and a store of 8. The other tests check what lands in the store, that reading stops after the
 * last value, and how a read failure is worded.
 */
#include "counter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_source.h"

namespace windowcount {
namespace {

using testing_support::StringSource;

struct Finished {
  Outcome outcome;
  std::vector<std::int32_t> store;
  int reads;
};

// The reader reads through StringSource::read, with source as its context, into a buffer of 64
// bytes plus IntReader::kReserved. The store starts at 0.
Finished run(StringSource source, std::size_t store_size = 8) {
  char buffer[64 + IntReader::kReserved];
  IntReader reader(StringSource::read, &source, buffer);
  std::vector<std::int32_t> store(store_size, 0);
  const Outcome outcome = count_input(reader, store);
  // store and reads are taken after count_input returns, so they show what the run wrote and how
  // many reads it made.
  return {outcome, store, source.reads};
}

struct Row {
  std::string name;
  std::string input;
  std::int32_t count;   // when the run succeeds
  std::string message;  // when it fails
};

class CountInputTest : public testing::TestWithParam<Row> {};

TEST_P(CountInputTest, CountsOrFails) {
  const Row& row = GetParam();
  const Outcome outcome = run(StringSource{row.input, 5}).outcome;
  // An empty message means the row expects success; if the run fails, its message is printed to
  // explain it.
  if (row.message.empty()) {
    ASSERT_TRUE(outcome.ok) << outcome.message.data();
    EXPECT_EQ(outcome.count, row.count);
  } else {
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(std::string(outcome.message.data()), row.message);
  }
}

// Value messages count from 1: in "3 5 1 2147483648 3" the value out of range is the second, so
// the message says "value 2".
INSTANTIATE_TEST_SUITE_P(
    Rows, CountInputTest,
    testing::Values(
        Row{"Example", "3 5\n1 2 3\n", 5, ""},
        Row{"SpreadOverLines", "3\n\n5 1\r\n2\t\n3", 5, ""},
        Row{"NoValues", "0 5", 0, ""},
        Row{"NegativeCount", "-4 5 1 2 3", 0, ""},
        Row{"TokensAfterTheLastValue", "3 5 1 2 3 9 9 x", 5, ""},
        Row{"MissingValuesAreZero", "3 5 1 2", 6, ""},
        Row{"GarbageValueAndAllAfterAreZero", "4 100 1 x 2 3", 10, ""},
        Row{"LoneSignValueIsZero", "4 1 1 - 2 3", 3, ""},
        Row{"ValueOutOfRangeAfterTheLastIsNotRead", "1 5 1 99999999999", 1, ""},
        Row{"HeaderWithoutSpace", "2-1 -1 -1", 3, ""},
        Row{"Empty", "", 0, "the input is empty: expected n and m"},
        Row{"Blank", " \n\t\r\n", 0, "the input is empty: expected n and m"},
        Row{"OnlyN", "3\n", 0, "the input ends after n: expected m"},
        Row{"NNotInteger", "x 5", 0, "n is not an integer"},
        Row{"NLoneSign", "- 3 5", 0, "n is not an integer"},
        Row{"MNotInteger", "3 five 1 2 3", 0, "m is not an integer"},
        Row{"NOutOfRange", "2147483648 5", 0,
            "n is outside the 32-bit signed range"},
        Row{"MOutOfRange", "1 -2147483649 5", 0,
            "m is outside the 32-bit signed range"},
        Row{"AboveCapacity", "9 5 1", 0,
            "n is 9, more than the 8 values it can hold"},
        Row{"ValueOutOfRange", "3 5 1 2147483648 3", 0,
            "value 2 is outside the 32-bit signed range"}),
    [](const testing::TestParamInfo<Row>& param_info) {
      return param_info.param.name;
    });

TEST(CountInput, FillsTheStoreInOrderAndNothingElse) {
  const Finished result = run(StringSource{"3 0 -7 x 9"});
  ASSERT_TRUE(result.outcome.ok);
  // The store starts at 0, so the slots after -7 read 0 whether or not they were written. After x
  // every value is 0, so 9 never reaches the store.
  EXPECT_EQ(result.store, (std::vector<std::int32_t>{-7, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CountInput, FillsTheWholeStore) {
  const Finished result = run(StringSource{"4 10 1 2 3 4"}, 4);
  ASSERT_TRUE(result.outcome.ok);
  EXPECT_EQ(result.outcome.count, 10);
}

TEST(CountInput, StopsReadingAfterTheLastValue) {
  // Chunks of 4 bytes: "3 5\n", "1 2 ", "3\n7 ", ... The third read ends the
  // last value; a fourth would wait on a pipe that stays open.
  const Finished result = run(StringSource{"3 5\n1 2 3\n7 8 9 10 11", 4});
  ASSERT_TRUE(result.outcome.ok);
  EXPECT_EQ(result.outcome.count, 5);
  EXPECT_EQ(result.reads, 3);
}

TEST(CountInput, ReportsAnInputError) {
  const Outcome outcome = run(StringSource{"3 5 1 2 3", 4, {{1, EIO}}}).outcome;
  ASSERT_FALSE(outcome.ok);
  EXPECT_EQ(std::string(outcome.message.data()),
            std::string("cannot read standard input: ") + std::strerror(EIO));
}

}  // namespace
}  // namespace windowcount
