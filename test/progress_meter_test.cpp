// The --progress line's text. (end_to_end.py runs the program with it, on a
// pipe, a file and a terminal.)
#include "app/progress_meter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace windowcount {
namespace {

TEST(ProgressLine, ShowsValuesBytesSpeedAndTimeLeft) {
  struct Case {
    const char* what;
    ProgressFigures figures;  // values, n, bytes, size, elapsed_ms
    std::string line;
  };
  const Case kCases[] = {
      {"a file: a quarter of its bytes in 3 s leaves 9 s",
       {5'000'000, 100'000'000, 97'250'000, 389'000'000, 3000},
       "5000000 of 100000000 values, 97.3 MB of 389.0 MB, 32.4 MB/s, 0:09 "
       "left"},
      {"a pipe: the share of the values tells the time left",
       {250, 1000, 1500, -1, 1000},
       "250 of 1000 values, 1.5 kB read, 0.002 MB/s, 0:03 left"},
      {"more of the values in than of the bytes: the values tell",
       {900, 1000, 100, 1000, 9000},
       "900 of 1000 values, 100 B of 1.0 kB, 0.000 MB/s, 0:01 left"},
      {"an n above what the file holds: the bytes tell",
       {3, 2'147'483'647, 500, 1000, 2000},
       "3 of 2147483647 values, 500 B of 1.0 kB, 0.000 MB/s, 0:02 left"},
      {"the header not in yet: nothing to tell the time left by",
       {0, -1, 3, -1, 1200},
       "0 values, 3 B read, 0.000 MB/s"},
      {"a negative n on a pipe: nothing to tell it by",
       {0, 0, 10, -1, 1000},
       "0 of 0 values, 10 B read, 0.000 MB/s"},
      {"nothing in yet: no time left to tell",
       {0, 2000, 0, 1'000'000, 1500},
       "0 of 2000 values, 0 B of 1.0 MB, 0.000 MB/s"},
      {"all in",
       {2000, 2000, 4000, 4000, 1000},
       "2000 of 2000 values, 4.0 kB of 4.0 kB, 0.004 MB/s, 0:00 left"},
      {"hours left",
       {1, 100'000, 999'999'999, -1, 1000},
       "1 of 100000 values, 1.0 GB read, 1000 MB/s, 27:46:39 left"},
      {"minutes left",
       {1, 100, 4'294'967'296, 8'589'934'592, 61'000},
       "1 of 100 values, 4.3 GB of 8.6 GB, 70.4 MB/s, 1:01 left"},
      {"no time gone yet: no speed",
       {1, 2, 999'950, -1, 0},
       "1 of 2 values, 1.0 MB read, 0.000 MB/s, 0:00 left"},
      {"bytes past the size known (a file that grew): the size shown",
       {10, 10, 2000, 1000, 1000},
       "10 of 10 values, 1.0 kB of 1.0 kB, 0.002 MB/s, 0:00 left"},
      {"values past n (a block counted twice): n shown",
       {12, 10, 50, -1, 1000},
       "10 of 10 values, 50 B read, 0.000 MB/s, 0:00 left"},
      // Three digits at most on either side of where a rounding adds one.
      {"100 MB/s",
       {0, -1, 99'995'000, -1, 1000},
       "0 values, 100.0 MB read, 100 MB/s"},
      {"just under 10 MB/s",
       {0, -1, 9'994'999, -1, 1000},
       "0 values, 10.0 MB read, 9.99 MB/s"},
      {"just under 1 MB/s",
       {0, -1, 999'499, -1, 1000},
       "0 values, 999.5 kB read, 0.999 MB/s"},
      {"1 MB/s",
       {0, -1, 999'500, -1, 1000},
       "0 values, 999.5 kB read, 1.00 MB/s"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(progress_line(c.figures), c.line) << c.what;
  }
}

}  // namespace
}  // namespace windowcount
