#ifndef WINDOWCOUNT_READ_AHEAD_H_
#define WINDOWCOUNT_READ_AHEAD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

#include "int_reader.h"

namespace windowcount {

// Reads a byte source ahead on a thread of its own, into a ring of buffers,
// and lends the filled buffers to one consumer in order: the reads of the
// next chunks overlap the parsing of this one.
class ReadAhead {
 public:
  static constexpr std::size_t kMaxSlots = 16;

  // Splits `memory` into `slots` buffers (2 to kMaxSlots); each keeps `lead`
  // bytes before its data and `tail` bytes after it that reads never fill.
  // Starts the thread, which makes every read of `read` from now on.
  ReadAhead(ReadFn read, void* context, std::span<char> memory,
            std::size_t slots, std::size_t lead, std::size_t tail);

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Stops the thread and waits for it (see stop()).
  ~ReadAhead();

  // A LendFn (see int_reader.h) over a ReadAhead.
  static std::ptrdiff_t lend(void* context, char*& data);

  // Tells the thread to make no further read, and waits until it has ended.
  // Waits for a read in progress: only for sources whose reads return
  // promptly (a regular file, memory), so that the source is no longer in
  // use when this returns.
  void stop();

  // Tells the thread to make no further read and leaves it: one blocked in a
  // read of a pipe that stays open ends with the process. The object must
  // then live until the process ends.
  void abandon();

 private:
  struct Slot {
    char* data;
    std::ptrdiff_t size;  // what the read returned; written by the thread
    int error;            // errno when size < 0
  };

  void run();
  void halt();

  ReadFn read_;
  void* context_;
  Slot slots_[kMaxSlots];
  std::size_t slot_count_;
  std::size_t capacity_;
  // Slots filled by the thread, and slots given back by the consumer; the
  // top bit of `returned_` tells the thread to stop.
  std::atomic<std::uint32_t> filled_{0};
  std::atomic<std::uint32_t> returned_{0};
  std::uint32_t taken_ = 0;  // consumer only: slots lent so far
  std::thread thread_;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_AHEAD_H_
