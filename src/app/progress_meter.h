#ifndef WINDOWCOUNT_APP_PROGRESS_METER_H_
#define WINDOWCOUNT_APP_PROGRESS_METER_H_

// --progress: a line on standard error, redrawn now and then while a long run
// lasts, that says how far it has come.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "run/progress.h"

namespace windowcount {

// What the line shows.
struct ProgressFigures {
  std::uint64_t values = 0;     // values parsed
  std::int64_t n = -1;          // values to read, or -1 before the header is in
  std::uint64_t bytes = 0;      // bytes read
  std::int64_t size = -1;       // bytes to read, or -1 where unknown (a pipe)
  std::int64_t elapsed_ms = 0;  // since the run started
};

// The line, with no line end: "5000000 of 100000000 values, 19.4 MB of 389.0
// MB, 97.2 MB/s, 0:04 left". The time left is the time taken so far, scaled
// by the share of the input still to come: the larger of the share of the
// bytes and the share of the values, as either one ending ends the run. It is
// left out where neither is known, or nothing is in yet.
std::string progress_line(const ProgressFigures& figures);

// Draws the line of a Progress on standard error from a thread of its own:
// the first time `delay` after it starts, then a few times a second on a
// terminal, redrawn in place, or once a second as a line of its own
// elsewhere (a file, a pipe).
class ProgressMeter {
 public:
  // `size` is the bytes to read, or -1 where unknown; `terminal` whether
  // standard error is a terminal.
  ProgressMeter(const Progress& progress, std::int64_t size, bool terminal,
                std::chrono::milliseconds delay);
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  ~ProgressMeter() { stop(); }

  // Starts the thread. Returns false if it cannot start: then nothing is
  // drawn.
  bool start();

  // Stops the thread at once, without waiting out its pause, and clears the
  // line it drew on a terminal, so that what is written next starts a clean
  // line. Does nothing the second time.
  void stop();

 private:
  void run();
  ProgressFigures figures() const;
  void draw();

  const Progress& progress_;
  const std::int64_t size_;
  const bool terminal_;
  const std::chrono::milliseconds delay_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // under mutex_
  std::thread thread_;
  std::size_t drawn_ = 0;  // by the thread: the length of the line on screen
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_APP_PROGRESS_METER_H_
