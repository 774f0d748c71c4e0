#ifndef WINDOWCOUNT_COUNT_THREAD_H_
#define WINDOWCOUNT_COUNT_THREAD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "window_count.h"

namespace windowcount {

// Counts windows on a thread of its own while the values are still being
// read: the reader publishes how far the store is filled, and the count
// follows, reading only what was published.
class CountThread {
 public:
  // Starts the thread. It reads values[0, k) once publish(k) has been
  // called, and nothing else of `values`.
  CountThread(const std::int32_t* values, std::int32_t m, CountFn advance);

  CountThread(const CountThread&) = delete;
  CountThread& operator=(const CountThread&) = delete;

  // Stops the thread, if finish() has not, and waits for it.
  ~CountThread();

  // values[0, filled) are final: the count may take them in. Cheap enough to
  // call every few thousand values.
  void publish(std::size_t filled);

  // values[0, n) are final and the last: waits for the count and returns it,
  // modulo kModulus.
  std::int32_t finish(std::size_t n);

 private:
  void run();

  const std::int32_t* values_;
  std::int32_t m_;
  CountFn advance_;
  // How many values are final; the top bit says that no more will be.
  std::atomic<std::uint32_t> published_{0};
  std::int32_t result_ = 0;  // written by the thread before it ends
  std::thread thread_;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_COUNT_THREAD_H_
