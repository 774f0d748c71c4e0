// The matching of long options by prefix. (end_to_end.py runs the command
// line itself; its options differ in their first letters, so none of them
// is ambiguous there.)
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string_view>

namespace windowcount {
namespace {

TEST(MatchLongOption, TakesANameOrTheOnlyOneItStarts) {
  constexpr std::string_view kNames[] = {"max-values", "maximum", "help",
                                         "thread", "threads"};
  struct Case {
    std::string_view given;
    int found;
  };
  const Case kCases[] = {
      {"max-values", 0}, {"max-", 0},    {"maxi", 1},         {"maximum", 1},
      {"h", 2},          {"help", 2},    {"max", -2},         {"m", -2},
      {"thread", 3},     {"threads", 4}, {"thr", -2},         {"x", -1},
      {"helps", -1},     {"", -1},       {"max-values2", -1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(match_long_option(c.given, kNames), c.found) << c.given;
  }
}

}  // namespace
}  // namespace windowcount
