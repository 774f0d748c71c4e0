#include "app/progress_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string_view>
#include <system_error>

#include "sys/raw_io.h"

namespace windowcount {
namespace {

// How often the line is drawn after the first time.
constexpr std::chrono::milliseconds kTerminalInterval{250};
constexpr std::chrono::milliseconds kLineInterval{1000};

// `units` / 10^places, with `places` decimals: (4300, 3) is "4.300".
std::string decimal(std::uint64_t units, int places) {
  std::string digits = std::to_string(units);
  if (places == 0) return digits;
  const auto after = static_cast<std::size_t>(places);
  if (digits.size() <= after) digits.insert(0, after + 1 - digits.size(), '0');
  digits.insert(digits.size() - after, 1, '.');
  return digits;
}

// `value` / `unit`, rounded to the nearest.
std::uint64_t rounded(std::uint64_t value, std::uint64_t unit) {
  return value / unit + (value % unit >= unit - unit / 2 ? 1 : 0);
}

// A number of bytes as "512 B", "19.4 MB" or "4.3 GB": one decimal in the
// largest unit of 1000^k bytes that leaves at least 1.
std::string byte_count(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  constexpr std::array<std::string_view, 6> kUnits = {"kB", "MB", "GB",
                                                      "TB", "PB", "EB"};
  std::uint64_t tenth = 100;  // a tenth of the unit
  std::size_t k = 0;
  while (k + 1 < kUnits.size() && rounded(bytes, tenth) >= 10000) {
    tenth *= 1000;
    ++k;
  }
  return decimal(rounded(bytes, tenth), 1) + " " + std::string(kUnits[k]);
}

// Bytes a second as MB/s, to three significant digits: "350", "35.0",
// "3.50", "0.350"; each form from where the one after it would round to four.
std::string megabytes_a_second(std::uint64_t bytes_a_second) {
  if (bytes_a_second >= 99'995'000) {
    return decimal(rounded(bytes_a_second, 1'000'000), 0);
  }
  if (bytes_a_second >= 9'995'000) {
    return decimal(rounded(bytes_a_second, 100'000), 1);
  }
  if (bytes_a_second >= 999'500) {
    return decimal(rounded(bytes_a_second, 10'000), 2);
  }
  return decimal(rounded(bytes_a_second, 1'000), 3);
}

// Seconds as "M:SS", or "H:MM:SS" from an hour on.
std::string clock_time(std::uint64_t seconds) {
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = seconds / 60 % 60;
  const std::uint64_t rest = seconds % 60;
  std::string text;
  if (hours > 0) {
    text = std::to_string(hours) + ":" + (minutes < 10 ? "0" : "");
  }
  text += std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") +
          std::to_string(rest);
  return text;
}

// The share of the input that is in: of the bytes or of the values, whichever
// is further; 0 where neither is known.
double share_in(const ProgressFigures& figures) {
  double share = 0;
  if (figures.size > 0) {
    const auto size = static_cast<std::uint64_t>(figures.size);
    share = static_cast<double>(std::min(figures.bytes, size)) /
            static_cast<double>(size);
  }
  if (figures.n > 0) {
    const auto n = static_cast<std::uint64_t>(figures.n);
    share = std::max(share, static_cast<double>(std::min(figures.values, n)) /
                                static_cast<double>(n));
  }
  return share;
}

}  // namespace

std::string progress_line(const ProgressFigures& figures) {
  // A block parsed twice (once ahead, then again in order) may have counted
  // its values twice for a while.
  std::uint64_t values = figures.values;
  if (figures.n >= 0) {
    values = std::min(values, static_cast<std::uint64_t>(figures.n));
  }
  std::string line = std::to_string(values);
  if (figures.n >= 0) line += " of " + std::to_string(figures.n);
  line += " values, ";
  if (figures.size >= 0) {
    const auto size = static_cast<std::uint64_t>(figures.size);
    line +=
        byte_count(std::min(figures.bytes, size)) + " of " + byte_count(size);
  } else {
    line += byte_count(figures.bytes) + " read";
  }
  const auto elapsed_ms =
      static_cast<std::uint64_t>(std::max<std::int64_t>(figures.elapsed_ms, 0));
  const std::uint64_t bytes_a_second =
      elapsed_ms == 0 ? 0 : figures.bytes * 1000 / elapsed_ms;
  line += ", " + megabytes_a_second(bytes_a_second) + " MB/s";
  const double share = share_in(figures);
  if (share > 0) {
    const double left_ms =
        static_cast<double>(elapsed_ms) * (1 - share) / share;
    line +=
        ", " +
        clock_time(static_cast<std::uint64_t>(std::llround(left_ms / 1000))) +
        " left";
  }
  return line;
}

ProgressMeter::ProgressMeter(const Progress& progress, std::int64_t size,
                             bool terminal, std::chrono::milliseconds delay)
    : progress_(progress),
      size_(size),
      terminal_(terminal),
      delay_(delay),
      start_(std::chrono::steady_clock::now()) {}

bool ProgressMeter::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ProgressMeter::stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (terminal_ && drawn_ > 0) {
    std::string blank = "\r";
    blank.append(drawn_, ' ');
    blank += '\r';
    write_all(2, blank.data(), blank.size());
  }
}

void ProgressMeter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto next = start_ + delay_;
  for (;;) {
    if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
    lock.unlock();
    draw();
    next = std::chrono::steady_clock::now() +
           (terminal_ ? kTerminalInterval : kLineInterval);
    lock.lock();
  }
}

ProgressFigures ProgressMeter::figures() const {
  ProgressFigures figures;
  figures.values = progress_.values.load(std::memory_order_relaxed);
  figures.n = progress_.n.load(std::memory_order_relaxed);
  figures.bytes =
      std::max(progress_.bytes_in_order.load(std::memory_order_relaxed),
               progress_.bytes_reached.load(std::memory_order_relaxed));
  figures.size = size_;
  figures.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start_)
                           .count();
  return figures;
}

// On a terminal the line is drawn over the one before, with spaces over
// what is left of that; elsewhere each line is a line of its own.
void ProgressMeter::draw() {
  const std::string line = progress_line(figures());
  std::string text;
  if (terminal_) {
    text = "\r" + line;
    if (drawn_ > line.size()) text.append(drawn_ - line.size(), ' ');
    drawn_ = line.size();
  } else {
    text = line + "\n";
  }
  // A line that cannot be written is no reason to stop the run.
  write_all(2, text.data(), text.size());
}

}  // namespace windowcount
