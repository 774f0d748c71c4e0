/*
 * Two ByteSource types that lend one fixed buffer, refilled by a single read per call, with
 * kChunkLead bytes kept before the data and kChunkTail after it; DirectReads reads a stream, while
 * ReadsAt reads at an offset that it advances itself. Both retry a read that fails with EINTR.
 */
#include "read/byte_source.h"

#include <cassert>
#include <cerrno>
#include <cstring>

namespace windowcount {

DirectReads::DirectReads(ReadFn read, void* context, std::span<char> buffer)
    : read_(read),
      context_(context),
      data_(buffer.data() + kChunkLead),
      capacity_(buffer.size() - kChunkReserved) {
  assert(buffer.size() > kChunkReserved);
  // Zeroed once, since input never lands there: the scans may load these bytes, and zero is
  // neither white space, a sign nor a digit.
  std::memset(buffer.data(), 0, kChunkLead);
}

std::ptrdiff_t DirectReads::lend(char*& data) {
  data = data_;
  std::ptrdiff_t got;
  do {
    got = read_(context_, data_, capacity_);
  } while (got < 0 && errno == EINTR);
  return got;
}

ReadsAt::ReadsAt(ReadAtFn read_at, void* context, std::int64_t offset,
                 std::span<char> buffer)
    : read_at_(read_at),
      context_(context),
      offset_(offset),
      data_(buffer.data() + kChunkLead),
      capacity_(buffer.size() - kChunkReserved) {
  assert(buffer.size() > kChunkReserved);
  std::memset(buffer.data(), 0, kChunkLead);
}

std::ptrdiff_t ReadsAt::lend(char*& data) {
  data = data_;
  std::ptrdiff_t got;
  do {
    got = read_at_(context_, offset_, data_, capacity_);
  } while (got < 0 && errno == EINTR);
  if (got > 0) offset_ += got;
  return got;
}

}  // namespace windowcount
