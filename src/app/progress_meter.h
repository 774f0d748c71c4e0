#ifndef WINDOWCOUNT_APP_PROGRESS_METER_H_
#define WINDOWCOUNT_APP_PROGRESS_METER_H_

// --progress: on a terminal, a line on standard error redrawn a few times a
// second while a long run lasts, that says how far it has come; elsewhere (a
// file, a pipe) one closing line when the run ends.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "run/progress.h"
#include "sys/terminal.h"
#include "sys/thread_owner.h"

namespace windowcount {

// What the line shows.
struct ProgressFigures {
  std::uint64_t values = 0;  // values parsed
  std::int64_t n = -1;       // values to read, or -1 before the header is in
  std::uint64_t bytes = 0;   // bytes read
  std::int64_t size = -1;    // bytes to read, or -1 where unknown (a pipe)
  std::uint64_t rate = 0;    // bytes a second over the last few seconds
  bool stalled = false;      // no byte has come for a while
};

// The line, with no line end, at most `columns` - 1 characters wide (so that
// it never wraps), or of any width if `columns` is 0: "5000000 of 100000000
// values, 19.4 MB of 389.0 MB, 97.2 MB/s, 0:04 left". The rate reads
// "stalled" where no byte has come for a while. The time left is told only
// where the input's size bounds it (a regular file) and bytes are coming: the
// bytes still to read at the rate of late, or fewer where the values so far
// tell that the n-th value comes before the file's end. Where the line is too
// wide, the bytes go first, then the rate, then the time left; the values,
// if still too wide, are cut.
std::string progress_line(const ProgressFigures& figures, std::size_t columns);

// The line written when a run ends, where no line was redrawn: "1000010
// values, 11000000 bytes in 0.012 s, 917 MB/s".
std::string closing_line(std::uint64_t values, std::uint64_t bytes,
                         std::chrono::microseconds elapsed);

// The rate of the bytes read over the last few seconds, from samples of the
// bytes read so far, taken now and then.
class RecentRate {
 public:
  // The rate is taken over at least this long, once the run has lasted so.
  static constexpr std::chrono::milliseconds kWindow{3000};
  // The input is stalled once no byte has come for this long.
  static constexpr std::chrono::milliseconds kStall{1000};

  // `bytes` were read by `elapsed` after the run started, no fewer than at
  // the sample before; the first sample is 0 bytes at the start.
  void add(std::chrono::milliseconds elapsed, std::uint64_t bytes);

  // Bytes a second from the newest sample that is at least kWindow older
  // than the last one (or the first, if none is) to the last one.
  std::uint64_t bytes_a_second() const;

  // Whether the bytes have not grown for kStall up to the last sample.
  bool stalled() const;

 private:
  struct Sample {
    std::chrono::milliseconds elapsed;
    std::uint64_t bytes;
  };
  std::deque<Sample> samples_{{std::chrono::milliseconds{0}, 0}};
  std::chrono::milliseconds grown_{0};  // the first sample of the last bytes
};

// Shows the progress of a run on standard error: on a terminal, the line of
// a Progress drawn from a thread of its own, the first time `delay` after it
// starts and then a few times a second, redrawn in place and fitted to the
// terminal's width; elsewhere, the closing line once it finishes.
class ProgressMeter {
 public:
  // `size` is the bytes to read, or -1 where unknown; `terminal` whether
  // standard error is a terminal.
  ProgressMeter(const Progress& progress, std::int64_t size, bool terminal,
                std::chrono::milliseconds delay);
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  ~ProgressMeter() { halt(); }

  // Starts the thread on a terminal, and while it runs has SIGINT and
  // SIGTERM blank the line before they end the process. Where the thread
  // cannot start (for any reason: see ThreadOwner::start()), nothing is
  // drawn and the run goes on.
  void start();

  // Stops the thread at once, without waiting out its pause, and blanks the
  // line it drew, so that what is written next starts a clean line; where
  // standard error is not a terminal, writes the closing line, of `values`
  // read. Does nothing the second time.
  void finish(std::uint64_t values);

 private:
  void halt();
  void run();
  void draw();
  std::uint64_t bytes() const;

  const Progress& progress_;
  const std::int64_t size_;
  const bool terminal_;
  const std::chrono::milliseconds delay_;
  const std::chrono::steady_clock::time_point start_;
  std::optional<LineBlankedOnSignal> blanked_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // under mutex_
  bool finished_ = false;
  ThreadOwner owner_;
  ThreadOwner::Id thread_ = ThreadOwner::kNone;
  // By the thread: the rate of late, and the width of the line on screen.
  RecentRate rate_;
  std::size_t drawn_ = 0;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_APP_PROGRESS_METER_H_
