#ifndef WINDOWCOUNT_RUN_COUNT_THREAD_H_
#define WINDOWCOUNT_RUN_COUNT_THREAD_H_

// The count on a thread of its own, following the values as they are read.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "count/count_fn.h"
#include "count/window_store.h"
#include "sys/thread_owner.h"

namespace windowcount {

// Counts windows on a thread of its own while the values are still being
// read into `store`: the reader stores values at store.room(), publishes how
// many the input has given so far, and the count follows, reading only what
// was published. The count alone drops values from the store, when the
// reader asks it for room.
class CountThread {
 public:
  CountThread(WindowStore& store, std::int32_t m, CountFn count);

  CountThread(const CountThread&) = delete;
  CountThread& operator=(const CountThread&) = delete;

  // Stops the thread, if finish() has not, and waits for it.
  ~CountThread();

  // Starts the thread on `owner`. Returns false if it cannot start.
  bool start(ThreadOwner& owner);

  // Where the next `count` values go, after the `filled` published: room in
  // the store, made by the count once it has taken in every value published
  // if there is not enough. nullptr, with errno set, if the store cannot
  // grow to make it.
  std::int32_t* room(std::size_t filled, std::size_t count);

  // The input's first `filled` values are in the store and final: the count
  // may take them in. Cheap enough to call every few thousand values.
  // `filled` is below 2^31.
  void publish(std::size_t filled);

  // The first `filled` values are final and the last stored; the rest up to
  // `n` are zeros that were not stored. Waits for the count of all n and
  // returns it, modulo kModulus.
  std::int32_t finish(std::size_t filled, std::size_t n);

 private:
  void run();
  void signal();

  WindowStore& store_;
  std::int32_t m_;
  CountFn count_;
  // Changes with every request to the thread; what is asked is in the
  // fields below, each stored before it.
  std::atomic<std::uint32_t> signal_{0};
  std::atomic<std::uint32_t> filled_{0};  // values published
  std::atomic<std::uint32_t> asked_{0};   // room asked for, or 0
  std::atomic<std::uint32_t> last_{0};    // nonzero once no more come
  // Changes with every answer to room asked for; the answer is in
  // room_error_, written before it.
  std::atomic<std::uint32_t> answers_{0};
  int room_error_ = 0;       // errno of room that cannot be had, or 0
  std::size_t n_ = 0;        // set before the last publication
  std::int32_t result_ = 0;  // written by the thread before it ends
  ThreadOwner* owner_ = nullptr;
  ThreadOwner::Id thread_ = ThreadOwner::kNone;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_COUNT_THREAD_H_
