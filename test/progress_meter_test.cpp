// The --progress line's text, its rate of late and the closing line.
// (end_to_end.py runs the program with it, on a pipe, a file and terminals.)
#include "app/progress_meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace windowcount {
namespace {

using std::chrono::milliseconds;

// Columns 0 here: every case expects the whole line uncut. Time left comes from whichever of the
// bytes and the values runs out sooner. In the file case, 389,000,000 − 97,250,000 = 291,750,000
// bytes at 32,400,000 a second is 9.0 s, shown as 0:09. In "hours left", 999,000,000,000 bytes at
// 10,000,000 a second is 99,900 s, or 27:45:00.
TEST(ProgressLine, ShowsValuesBytesRateAndTimeLeft) {
  struct Case {
    const char* what;
    // The figures in order: values seen, n (−1 before the header), bytes read, size (−1 on a
    // pipe), the recent rate in bytes a second, and whether the rate has stalled.
    ProgressFigures figures;  // values, n, bytes, size, rate, stalled
    std::string line;
  };
  // In the n-th value case, 900 bytes carried 900 values, so the 100 values still to come need
  // about 100 bytes, 1 s at 100 B/s. The 99,100 bytes left in the file would take 991 s, so the
  // values give the shorter time.
  const Case kCases[] = {
      {"a file: the bytes left at the rate of late",
       {5'000'000, 100'000'000, 97'250'000, 389'000'000, 32'400'000, false},
       "5000000 of 100000000 values, 97.3 MB of 389.0 MB, 32.4 MB/s, 0:09 "
       "left"},
      {"a pipe: no time left from n alone",
       {250, 1000, 1500, -1, 1500, false},
       "250 of 1000 values, 1.5 kB read, 0.002 MB/s"},
      {"a stalled pipe",
       {2, 4, 8, -1, 0, true},
       "2 of 4 values, 8 B read, stalled"},
      {"a stalled file: no time left",
       {2, 4, 500, 1000, 0, true},
       "2 of 4 values, 500 B of 1.0 kB, stalled"},
      {"a file not yet read from: no time left",
       {0, 2000, 0, 1'000'000, 0, false},
       "0 of 2000 values, 0 B of 1.0 MB, 0.000 MB/s"},
      {"the n-th value before the file's end: the values tell",
       {900, 1000, 900, 100'000, 100, false},
       "900 of 1000 values, 900 B of 100.0 kB, 0.000 MB/s, 0:01 left"},
      {"an n above what the file holds: the bytes tell",
       {3, 2'147'483'647, 500, 1000, 250, false},
       "3 of 2147483647 values, 500 B of 1.0 kB, 0.000 MB/s, 0:02 left"},
      {"the header not in yet",
       {0, -1, 3, -1, 3, false},
       "0 values, 3 B read, 0.000 MB/s"},
      {"a negative n on a pipe",
       {0, 0, 10, -1, 10, false},
       "0 of 0 values, 10 B read, 0.000 MB/s"},
      {"all in",
       {2000, 2000, 4000, 4000, 4000, false},
       "2000 of 2000 values, 4.0 kB of 4.0 kB, 0.004 MB/s, 0:00 left"},
      {"hours left",
       {1, 100'000, 1'000'000'000, 1'000'000'000'000, 10'000'000, false},
       "1 of 100000 values, 1.0 GB of 1.0 TB, 10.0 MB/s, 27:45:00 left"},
      {"bytes past the size known (a file that grew): the size shown",
       {10, 10, 2000, 1000, 2000, false},
       "10 of 10 values, 1.0 kB of 1.0 kB, 0.002 MB/s, 0:00 left"},
      {"values past n (a block counted twice): n shown",
       {12, 10, 50, -1, 50, false},
       "10 of 10 values, 50 B read, 0.000 MB/s"},
      // Three digits at most on either side of where a rounding adds one.
      {"100 MB/s",
       {0, -1, 99'995'000, -1, 99'995'000, false},
       "0 values, 100.0 MB read, 100 MB/s"},
      {"just under 10 MB/s",
       {0, -1, 9'994'999, -1, 9'994'999, false},
       "0 values, 10.0 MB read, 9.99 MB/s"},
      {"just under 1 MB/s",
       {0, -1, 999'499, -1, 999'499, false},
       "0 values, 999.5 kB read, 0.999 MB/s"},
      {"1 MB/s",
       {0, -1, 999'500, -1, 999'500, false},
       "0 values, 999.5 kB read, 1.00 MB/s"},
  };
  // Each failure is tagged with its case's description, so one bad row is named among many.
  for (const Case& c : kCases) {
    EXPECT_EQ(progress_line(c.figures, 0), c.line) << c.what;
  }
}

// Parts of the line go in a fixed order as columns shrink: the bytes first, then the rate, then
// the time left. The values are cut only when they alone do not fit.
TEST(ProgressLine, FitsTheTerminalDroppingTheLeastImportantFirst) {
  const ProgressFigures file = {1'572'117'776, 2'147'483'647, 3'100'000'000,
                                4'300'000'000, 629'000'000,   false};
  const std::string full =
      "1572117776 of 2147483647 values, 3.1 GB of 4.3 GB, 629 MB/s, 0:02 left";
  // A stalled pipe has no size and a rate of 0, so it shows "stalled" where a rate would go.
  // Narrow columns drop its bytes but keep that word.
  const ProgressFigures stalled_pipe = {2, 2'147'483'647, 11, -1, 0, true};
  struct Case {
    const char* what;
    // The cases hold references to the two locals above, which outlive kCases because both are in
    // the same scope.
    const ProgressFigures& figures;
    std::size_t columns;
    std::string line;
  };
  // The line must be strictly shorter than the columns. full.size() + 1 keeps all of it, while
  // full.size() already drops the bytes.
  const Case kCases[] = {
      {"200 columns: all of it", file, 200, full},
      {"one column to spare: all of it", file, full.size() + 1, full},
      {"one short: the bytes go", file, full.size(),
       "1572117776 of 2147483647 values, 629 MB/s, 0:02 left"},
      {"then the rate", file, 50, "1572117776 of 2147483647 values, 0:02 left"},
      {"40 columns: the values alone", file, 40,
       "1572117776 of 2147483647 values"},
      {"narrower still: the values cut", file, 20, "1572117776 of 21474"},
      {"one column: nothing", file, 1, ""},
      {"a stalled pipe on 40 columns keeps 'stalled'", stalled_pipe, 40,
       "2 of 2147483647 values, stalled"},
      {"a stalled pipe on 200 columns", stalled_pipe, 200,
       "2 of 2147483647 values, 11 B read, stalled"},
  };
  for (const Case& c : kCases) {
    const std::string line = progress_line(c.figures, c.columns);
    EXPECT_EQ(line, c.line) << c.what;
    // This holds for every case, including 1 column, where only the empty line fits.
    EXPECT_LT(line.size(), c.columns) << c.what;
  }
}

// The rate is bytes over elapsed time. 11,000,000 bytes in 0.012 s is 916.7 MB/s, shown as 917.
// Zero elapsed time gives 0.000 MB/s, and a count of 1 takes the singular word.
TEST(ClosingLine, SaysValuesBytesTimeAndRate) {
  struct Case {
    std::uint64_t values;
    std::uint64_t bytes;
    std::chrono::microseconds elapsed;
    std::string line;
  };
  const Case kCases[] = {
      {1'000'010, 11'000'000, std::chrono::microseconds{12'000},
       "1000010 values, 11000000 bytes in 0.012 s, 917 MB/s"},
      {0, 17, std::chrono::microseconds{1'234'567},
       "0 values, 17 bytes in 1.235 s, 0.000 MB/s"},
      {1, 1, std::chrono::microseconds{0},
       "1 value, 1 byte in 0.000 s, 0.000 MB/s"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(closing_line(c.values, c.bytes, c.elapsed), c.line);
  }
}

// Samples every 250 ms, as the meter draws: `rate` bytes a second from
// `from` to `to`.
void feed(RecentRate& rate, std::uint64_t& bytes, milliseconds from,
          milliseconds to, std::uint64_t bytes_a_second) {
  // Samples are taken at from + 250 ms, and so on up to and including `to`. For 0 to 10,000 ms
  // that makes 40 samples, each adding a quarter of the rate.
  for (milliseconds t = from + milliseconds{250}; t <= to;
       t += milliseconds{250}) {
    bytes += bytes_a_second / 4;
    rate.add(t, bytes);
  }
}

TEST(RecentRate, FollowsTheLastSecondsAndStalls) {
  RecentRate rate;
  std::uint64_t bytes = 0;
  // A single sample at 0 bytes gives no rate and too little time to call a stall.
  rate.add(milliseconds{1}, 0);
  EXPECT_EQ(rate.bytes_a_second(), 0u) << "nothing yet";
  EXPECT_FALSE(rate.stalled()) << "too soon to tell";

  feed(rate, bytes, milliseconds{0}, milliseconds{10'000}, 12'000'000);
  EXPECT_EQ(rate.bytes_a_second(), 12'000'000u) << "steady";
  EXPECT_FALSE(rate.stalled());

  // After 4 s at the lower rate, the reported rate reflects only those 4 s, not the 10 s at 12
  // MB/s before them.
  feed(rate, bytes, milliseconds{10'000}, milliseconds{14'000}, 1'000'000);
  EXPECT_EQ(rate.bytes_a_second(), 1'000'000u)
      << "slower: the last seconds only, not the average since the start";

  // Samples at 14,250, 14,500 and 14,750 ms add nothing. That is only 750 ms idle, so the rate
  // still includes earlier bytes.
  feed(rate, bytes, milliseconds{14'000}, milliseconds{14'750}, 0);
  EXPECT_FALSE(rate.stalled()) << "under a second without a byte";
  EXPECT_GT(rate.bytes_a_second(), 0u);
  // One more empty sample at 15,000 ms makes a full second without growth.
  feed(rate, bytes, milliseconds{14'750}, milliseconds{15'000}, 0);
  EXPECT_TRUE(rate.stalled()) << "a second without a byte";

  feed(rate, bytes, milliseconds{15'000}, milliseconds{19'000}, 0);
  EXPECT_TRUE(rate.stalled());
  EXPECT_EQ(rate.bytes_a_second(), 0u) << "stalled for 5 s: 0, not an average";

  // A single sample at 19,250 ms with 1,000,000 new bytes ends the stall.
  feed(rate, bytes, milliseconds{19'000}, milliseconds{19'250}, 4'000'000);
  EXPECT_FALSE(rate.stalled()) << "bytes again";
}

}  // namespace
}  // namespace windowcount
