// The rate that the choice of threads weighs (run/work_rate.h), as a run
// measures it on the text read with the header, for each scan and count this
// processor runs: the figures of the cost model in bench/README.md.
//
// Usage: work_rates RUNS < INPUT
// prints, for each scan/count pair, the median and the 90th percentile of
// RUNS measurements in picoseconds a byte, and of the count alone in
// picoseconds a value, each made afresh as a run makes it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "count/window_count.h"
#include "read/byte_source.h"
#include "read/input.h"
#include "read/int_reader.h"
#include "read/scans.h"
#include "run/work_rate.h"

namespace {

std::ptrdiff_t read_stdin(void*, char* buffer, std::size_t size) {
  return read(0, buffer, size);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace windowcount;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 101;
  static char buffer[(std::size_t{1} << 16) + kChunkReserved];
  DirectReads direct(read_stdin, nullptr, buffer);
  IntReader in(direct, scans().best().fn);
  const Header header = read_header(in, std::size_t{1} << 31);
  if (header.error.kind != InputErrorKind::kNone || runs < 1) return 1;
  std::printf("%zu bytes of text seen with the header, m = %d\n",
              in.unparsed().size(), header.m);
  for (const Scan& scan : scans().all()) {
    if (!scan.supported()) continue;
    for (const CountKernel& count : count_kernels().all()) {
      if (!count.supported()) continue;
      std::vector<std::uint32_t> rates;
      std::vector<std::uint32_t> counts;
      for (int k = 0; k < runs; ++k) {
        const WorkRate rate =
            measure_work_rate(in.unparsed(), scan.fn, count.fn, header.m);
        rates.push_back(rate.per_byte);
        counts.push_back(rate.count_per_value);
      }
      std::sort(rates.begin(), rates.end());
      std::sort(counts.begin(), counts.end());
      std::printf(
          "%-8.*s %-7.*s median %5u ps/byte, p90 %5u; the count alone "
          "median %5u ps/value, p90 %5u\n",
          static_cast<int>(scan.name.size()), scan.name.data(),
          static_cast<int>(count.name.size()), count.name.data(),
          rates[rates.size() / 2], rates[rates.size() * 9 / 10],
          counts[counts.size() / 2], counts[counts.size() * 9 / 10]);
    }
  }
  return 0;
}
