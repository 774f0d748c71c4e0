// The records of a file's blocks, and the signals of the threads doing them.
#include "run/block_records.h"

#include <algorithm>
#include <new>

#include "sys/spin_wait.h"

namespace windowcount {

BlockRecords::BlockRecords(std::size_t count) : count_(count) {
  for (std::size_t i = 0; i < std::min(count, kMadeFirst);
       i += kFirstSegment << place_of(i).segment) {
    get(i);
  }
}

BlockRecords::~BlockRecords() {
  for (std::atomic<BlockRecord*>& segment : segments_) {
    BlockRecord* const records = segment.load(std::memory_order_relaxed);
    if (records != missing()) delete[] records;
  }
}

BlockRecord* BlockRecords::get(std::size_t i) {
  const Place place = place_of(i);
  if (place.segment >= kSegments) return nullptr;
  std::atomic<BlockRecord*>& segment = segments_[place.segment];
  BlockRecord* records = segment.load(std::memory_order_acquire);
  if (records == nullptr) {
    // One thread makes it while the others wait: made side by side, the
    // large segments would all be cleared and all but one thrown away.
    const std::lock_guard<std::mutex> lock(making_);
    records = segment.load(std::memory_order_acquire);
    if (records == nullptr) {
      records =
          new (std::nothrow) BlockRecord[kFirstSegment << place.segment]();
      if (records == nullptr) records = missing();
      segment.store(records, std::memory_order_release);
    }
  }
  return records == missing() ? nullptr : records + place.offset;
}

const BlockRecord* BlockRecords::peek(std::size_t i) const {
  const Place place = place_of(i);
  if (place.segment >= kSegments) return nullptr;
  BlockRecord* const records =
      segments_[place.segment].load(std::memory_order_acquire);
  return records == nullptr || records == missing() ? nullptr
                                                    : records + place.offset;
}

BlockRecord* BlockRecords::missing() {
  static BlockRecord marker;
  return &marker;
}

void BlockSignals::signal() {
  events.fetch_add(1, std::memory_order_release);
  wake_all(events);
}

}  // namespace windowcount
