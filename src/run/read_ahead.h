#ifndef WINDOWCOUNT_RUN_READ_AHEAD_H_
#define WINDOWCOUNT_RUN_READ_AHEAD_H_

// A stream read ahead of its parser on a thread of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "read/byte_source.h"
#include "sys/thread_owner.h"

namespace windowcount {

// A byte source that can read ahead of its reader. Until start() it lends
// what each read gives in one buffer, as DirectReads does; from then on a
// thread of its own reads into a ring of buffers and lends the filled ones
// in order, so that the reads of the next chunks overlap the parsing of this
// one.
class ReadAhead final : public ByteSource {
 public:
  static constexpr std::size_t kMaxSlots = 16;

  // Reads into `first` until start(), then into `ring`, split into `slots`
  // buffers (a power of 2, 2 to kMaxSlots), each with kChunkReserved bytes
  // that reads never fill. Chunks are numbered from `first_chunk` (only
  // tests start elsewhere than 0, to reach the numbers' wrap-around).
  ReadAhead(ReadFn read, void* context, std::span<char> first,
            std::span<char> ring, std::size_t slots,
            std::uint32_t first_chunk = 0);

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Stops the thread, if it runs, and waits for it (see stop()).
  ~ReadAhead();

  std::ptrdiff_t lend(char*& data) override;

  // Starts the thread, on `owner`, which makes every read from now on.
  // Returns false, and goes on reading as before, if it cannot start.
  bool start(ThreadOwner& owner);

  // Tells the thread to make no further read, and waits until it has ended:
  // the source is no longer in use when this returns. A read in progress
  // that would not return (a pipe that its writer keeps open) is ended with
  // EINTR where ThreadOwner::kEndsBlockedReads; elsewhere it is waited for.
  void stop();

 private:
  struct Slot {
    char* data;
    std::ptrdiff_t size;  // what the read returned; written by the thread
    int error;            // errno when size < 0
  };

  void run();
  void halt();

  DirectReads direct_;
  ReadFn read_;
  void* context_;
  Slot slots_[kMaxSlots];
  std::uint32_t slot_count_;
  std::size_t capacity_;
  // The number of the next chunk the thread fills, and of the first one the
  // consumer has not given back; both wrap around at 2^32. The stop request
  // has a word of its own.
  std::atomic<std::uint32_t> filled_;
  std::atomic<std::uint32_t> returned_;
  std::atomic<std::uint32_t> stopping_{0};
  std::uint32_t taken_;  // consumer only: the number of the next chunk to lend
  bool lent_from_ring_ = false;  // consumer only
  ThreadOwner* owner_ = nullptr;
  ThreadOwner::Id thread_ = ThreadOwner::kNone;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_READ_AHEAD_H_
