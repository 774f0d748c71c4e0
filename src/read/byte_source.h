#ifndef WINDOWCOUNT_READ_BYTE_SOURCE_H_
#define WINDOWCOUNT_READ_BYTE_SOURCE_H_

// Where the reader's bytes come from: the seam between reading input (from a
// file, a pipe or a thread that reads ahead, or from memory in the tests) and
// parsing it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace windowcount {

// Fills up to `size` bytes of `buffer` from a byte stream. Returns the number
// of bytes read, 0 at the end of the input, or -1 on an error with errno set.
// It may return fewer bytes than asked for, and should return as soon as any
// bytes are available rather than wait for `size` of them.
using ReadFn = std::ptrdiff_t (*)(void* context, char* buffer,
                                  std::size_t size);

// Reads up to `size` bytes at `offset` of a file that does not change while it
// is read, without moving a shared position, so that several threads may read
// at once. Returns the number of bytes read, 0 at the end of the file, or -1
// with errno set.
using ReadAtFn = std::ptrdiff_t (*)(void* context, std::int64_t offset,
                                    char* buffer, std::size_t size);

// The room a chunk keeps around its data, which input never fills: the scans
// may load 16 bytes that end at the start of the data, and the reader puts a
// sentinel after the data, from which the scans may load 64 bytes.
inline constexpr std::size_t kChunkLead = 16;
inline constexpr std::size_t kChunkTail = 64;
inline constexpr std::size_t kChunkReserved = kChunkLead + kChunkTail;

// Lends a reader the input in chunks, in order.
class ByteSource {
 public:
  // Lends the next chunk and takes back the one lent before. Sets `data` to
  // the chunk's first byte and returns its size, 0 at the end of the input,
  // or -1 on an error with errno set; `data` is set in every case. The
  // kChunkLead bytes before the chunk may be read, and the kChunkTail bytes
  // after it written, until the next call.
  virtual std::ptrdiff_t lend(char*& data) = 0;

 protected:
  ~ByteSource() = default;
};

// Lends what each call of a ReadFn gives, read into one buffer: a chunk is
// one read, and nothing is read before the reader asks for it.
class DirectReads final : public ByteSource {
 public:
  // Input fills at most buffer.size() - kChunkReserved bytes at a time, at
  // least 1.
  DirectReads(ReadFn read, void* context, std::span<char> buffer);

  std::ptrdiff_t lend(char*& data) override;

 private:
  ReadFn read_;
  void* context_;
  char* data_;
  std::size_t capacity_;
};

// Lends a file from an offset on, one read of a ReadAtFn at a time, into one
// buffer.
class ReadsAt final : public ByteSource {
 public:
  ReadsAt(ReadAtFn read_at, void* context, std::int64_t offset,
          std::span<char> buffer);

  std::ptrdiff_t lend(char*& data) override;

 private:
  ReadAtFn read_at_;
  void* context_;
  std::int64_t offset_;
  char* data_;
  std::size_t capacity_;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_BYTE_SOURCE_H_
