#include "app/progress_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "sys/raw_io.h"

namespace windowcount {
namespace {

// How often the line is drawn after the first time.
constexpr std::chrono::milliseconds kInterval{250};

// The width taken where a terminal does not tell its own.
constexpr int kUsualColumns = 80;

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

// The seconds left to read the rest of a regular file at the rate of late:
// the rest of its bytes, or, where the values so far say that the n-th
// comes sooner, the bytes that so many more values take. None where the
// size is unknown or no bytes are coming.
std::optional<std::uint64_t> seconds_left(const ProgressFigures& figures) {
  if (figures.size < 0 || figures.stalled || figures.rate == 0) {
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(figures.size);
  double bytes_left = static_cast<double>(size - std::min(figures.bytes, size));
  if (figures.n > 0 && figures.values > 0) {
    const auto n = static_cast<std::uint64_t>(figures.n);
    const double to_n = figures.values >= n
                            ? 0
                            : static_cast<double>(figures.bytes) *
                                  static_cast<double>(n - figures.values) /
                                  static_cast<double>(figures.values);
    bytes_left = std::min(bytes_left, to_n);
  }
  return static_cast<std::uint64_t>(
      std::llround(bytes_left / static_cast<double>(figures.rate)));
}

// "1 value", "2 bytes".
std::string counted(std::uint64_t count, std::string_view one) {
  std::string text = std::to_string(count) + " " + std::string(one);
  if (count != 1) text += 's';
  return text;
}

}  // namespace

std::string progress_line(const ProgressFigures& figures, std::size_t columns) {
  // A field of the line, and the order in which the fields go where the
  // line is too wide: the higher first.
  struct Field {
    std::string text;
    int drop_order;
  };
  std::vector<Field> fields;
  std::uint64_t values = figures.values;
  std::string values_text;
  if (figures.n >= 0) {
    // A block parsed twice (once ahead, then again in order) may have
    // counted its values twice for a while.
    values = std::min(values, static_cast<std::uint64_t>(figures.n));
    values_text =
        std::to_string(values) + " of " + std::to_string(figures.n) + " values";
  } else {
    values_text = counted(values, "value");
  }
  fields.push_back({values_text, 0});
  if (figures.size >= 0) {
    const auto size = static_cast<std::uint64_t>(figures.size);
    fields.push_back(
        {byte_count(std::min(figures.bytes, size)) + " of " + byte_count(size),
         3});
  } else {
    fields.push_back({byte_count(figures.bytes) + " read", 3});
  }
  fields.push_back(
      {figures.stalled ? "stalled" : megabytes_a_second(figures.rate) + " MB/s",
       2});
  if (const std::optional<std::uint64_t> left = seconds_left(figures)) {
    fields.push_back({clock_time(*left) + " left", 1});
  }

  const auto joined = [&fields] {
    std::string line;
    for (const Field& field : fields) {
      if (!line.empty()) line += ", ";
      line += field.text;
    }
    return line;
  };
  std::string line = joined();
  if (columns == 0) return line;
  const std::size_t widest = columns - 1;
  while (line.size() > widest && fields.size() > 1) {
    fields.erase(std::max_element(fields.begin(), fields.end(),
                                  [](const Field& a, const Field& b) {
                                    return a.drop_order < b.drop_order;
                                  }));
    line = joined();
  }
  if (line.size() > widest) line.resize(widest);
  return line;
}

std::string closing_line(std::uint64_t values, std::uint64_t bytes,
                         std::chrono::microseconds elapsed) {
  const auto us = static_cast<std::uint64_t>(
      std::max<std::chrono::microseconds::rep>(elapsed.count(), 0));
  const std::uint64_t bytes_a_second =
      us == 0 ? 0
              : static_cast<std::uint64_t>(static_cast<double>(bytes) * 1e6 /
                                           static_cast<double>(us));
  return counted(values, "value") + ", " + counted(bytes, "byte") + " in " +
         decimal(rounded(us, 1000), 3) + " s, " +
         megabytes_a_second(bytes_a_second) + " MB/s";
}

void RecentRate::add(std::chrono::milliseconds elapsed, std::uint64_t bytes) {
  if (bytes > samples_.back().bytes) grown_ = elapsed;
  samples_.push_back({elapsed, bytes});
  while (samples_.size() > 2 && samples_[1].elapsed <= elapsed - kWindow) {
    samples_.pop_front();
  }
}

std::uint64_t RecentRate::bytes_a_second() const {
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  const auto ms =
      static_cast<std::uint64_t>((last.elapsed - first.elapsed).count());
  if (ms == 0) return 0;
  return (last.bytes - first.bytes) * 1000 / ms;
}

bool RecentRate::stalled() const {
  return samples_.back().elapsed - grown_ >= kStall;
}

ProgressMeter::ProgressMeter(const Progress& progress, std::int64_t size,
                             bool terminal, std::chrono::milliseconds delay)
    : progress_(progress),
      size_(size),
      terminal_(terminal),
      delay_(delay),
      start_(std::chrono::steady_clock::now()) {}

void ProgressMeter::start() {
  if (!terminal_) return;
  blanked_.emplace();
  thread_ = owner_.start([this] { run(); });
  if (thread_ == ThreadOwner::kNone) blanked_.reset();
}

void ProgressMeter::halt() {
  if (thread_ != ThreadOwner::kNone) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    owner_.join(thread_);
    thread_ = ThreadOwner::kNone;
  }
  if (drawn_ > 0) {
    std::string blank = "\r";
    blank.append(drawn_, ' ');
    blank += '\r';
    LineBlankedOnSignal::set_width(0);
    if (!LineBlankedOnSignal::signalled()) {
      write_all(2, blank.data(), blank.size());
    }
    drawn_ = 0;
  }
  blanked_.reset();
}

void ProgressMeter::finish(std::uint64_t values) {
  if (finished_) return;
  finished_ = true;
  halt();
  if (terminal_) return;
  const std::string line =
      closing_line(values, bytes(),
                   std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - start_)) +
      "\n";
  // A line that cannot be written is no reason to fail the run.
  write_all(2, line.data(), line.size());
}

void ProgressMeter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto next = start_ + delay_;
  for (;;) {
    if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
    lock.unlock();
    draw();
    next = std::chrono::steady_clock::now() + kInterval;
    lock.lock();
  }
}

std::uint64_t ProgressMeter::bytes() const {
  return std::max(progress_.bytes_in_order.load(std::memory_order_relaxed),
                  progress_.bytes_reached.load(std::memory_order_relaxed));
}

// The line is drawn over the one before, with spaces over what is left of
// that.
void ProgressMeter::draw() {
  ProgressFigures figures;
  figures.values = progress_.values.load(std::memory_order_relaxed);
  figures.n = progress_.n.load(std::memory_order_relaxed);
  figures.bytes = bytes();
  figures.size = size_;
  rate_.add(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start_),
            figures.bytes);
  figures.rate = rate_.bytes_a_second();
  figures.stalled = rate_.stalled();
  const int columns = terminal_columns(2);
  const std::string line = progress_line(
      figures, std::min<std::size_t>(static_cast<std::size_t>(
                                         columns > 0 ? columns : kUsualColumns),
                                     LineBlankedOnSignal::kMostColumns));
  std::string text = "\r" + line;
  if (drawn_ > line.size()) text.append(drawn_ - line.size(), ' ');
  // A signal from here on blanks the wider of the two lines.
  LineBlankedOnSignal::set_width(std::max(drawn_, line.size()));
  if (LineBlankedOnSignal::signalled()) return;
  // A line that cannot be written is no reason to stop the run.
  write_all(2, text.data(), text.size());
  drawn_ = line.size();
  LineBlankedOnSignal::set_width(drawn_);
}

}  // namespace windowcount
