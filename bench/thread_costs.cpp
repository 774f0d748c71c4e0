// What a thread costs on this machine, for the choice of threads: the time
// from asking for a thread to its first instruction, and from a store and a
// wake-up to the sleeper seeing it (the futex wait that the program's threads
// sleep in), and from a store to a spinning thread seeing it. Run it on the
// CPUs to learn about: `taskset -c 0,1 thread_costs [ROUNDS]`.
//
// Prints one line for each cost: the median, the 90th percentile and the
// largest of ROUNDS (default 201) rounds, in microseconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void print(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) {
    return times[static_cast<std::size_t>(
        q * static_cast<double>(times.size() - 1))];
  };
  std::printf("%-40s median %9.1f  p90 %9.1f  max %9.1f us\n", what, at(0.5),
              at(0.9), times.back());
}

// From the constructor's call to the thread's first instruction, and to the
// join of a thread that does nothing.
void thread_start(int rounds) {
  std::vector<double> start, whole;
  for (int r = 0; r < rounds; ++r) {
    std::atomic<std::int64_t> ran{0};
    const Clock::time_point asked = Clock::now();
    std::thread thread([&ran] {
      ran.store(Clock::now().time_since_epoch().count(),
                std::memory_order_release);
    });
    thread.join();
    const Clock::time_point joined = Clock::now();
    start.push_back(micros(Clock::time_point(Clock::duration(
                               ran.load(std::memory_order_acquire))) -
                           asked));
    whole.push_back(micros(joined - asked));
  }
  print("thread start (ask to first instruction)", start);
  print("thread start and join", whole);
}

// A thread sleeps in a futex wait (or spins) on a word; this one stores the
// time and wakes it; the latency is until the sleeper has read the word. The
// sleeper is given time to fall asleep first.
void wake_up(int rounds, bool spin) {
  std::atomic<std::uint32_t> word{0};
  std::atomic<std::int64_t> seen{0};
  std::thread sleeper([&] {
    for (std::uint32_t r = 1; r <= static_cast<std::uint32_t>(rounds); ++r) {
      while (word.load(std::memory_order_acquire) != r) {
        if (!spin) word.wait(r - 1, std::memory_order_acquire);
      }
      seen.store(Clock::now().time_since_epoch().count(),
                 std::memory_order_release);
    }
  });
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    seen.store(0, std::memory_order_relaxed);
    const std::int64_t now = Clock::now().time_since_epoch().count();
    word.store(static_cast<std::uint32_t>(r + 1), std::memory_order_release);
    if (!spin) word.notify_one();
    std::int64_t got = 0;
    while ((got = seen.load(std::memory_order_acquire)) == 0) {
      std::this_thread::yield();
    }
    times.push_back(micros(Clock::duration(got - now)));
  }
  sleeper.join();
  print(
      spin ? "store seen by a spinning thread" : "wake-up of a sleeping thread",
      times);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 201;
  thread_start(rounds);
  wake_up(rounds, false);
  wake_up(rounds, true);
  return 0;
}
