#ifndef WINDOWCOUNT_RUN_COUNT_THREAD_H_
#define WINDOWCOUNT_RUN_COUNT_THREAD_H_

// The count on a thread of its own, following the values as they are read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "count/count_fn.h"

namespace windowcount {

// Counts windows on a thread of its own while the values are still being
// read: the reader publishes how far the store is filled, and the count
// follows, reading only what was published.
class CountThread {
 public:
  // The thread reads values[0, k) once publish(k) has been called, and
  // nothing else of `values`.
  CountThread(const std::int32_t* values, std::int32_t m, CountFn count);

  CountThread(const CountThread&) = delete;
  CountThread& operator=(const CountThread&) = delete;

  // Stops the thread, if finish() has not, and waits for it.
  ~CountThread();

  // Starts the thread. Returns false if the system cannot start one.
  bool start();

  // values[0, filled) are final: the count may take them in. Cheap enough to
  // call every few thousand values. `filled` is below 2^31.
  void publish(std::size_t filled);

  // values[0, filled) are final and the last stored; values[filled, n) are
  // zeros that were not stored. Waits for the count of all n and returns it,
  // modulo kModulus.
  std::int32_t finish(std::size_t filled, std::size_t n);

 private:
  void run();

  const std::int32_t* values_;
  std::int32_t m_;
  CountFn count_;
  // How many values are final, and in the top bit, that no more will be.
  // Counts stay below 2^31 (n is a 32-bit signed number), so never reach it.
  std::atomic<std::uint32_t> published_{0};
  std::size_t n_ = 0;        // set before the last publication
  std::int32_t result_ = 0;  // written by the thread before it ends
  std::thread thread_;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_COUNT_THREAD_H_
