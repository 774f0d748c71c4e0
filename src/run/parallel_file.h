#ifndef WINDOWCOUNT_RUN_PARALLEL_FILE_H_
#define WINDOWCOUNT_RUN_PARALLEL_FILE_H_

// A regular file read, parsed and counted in blocks on several threads at
// once.

#include <cstddef>
#include <cstdint>
#include <span>

#include "count/count_fn.h"
#include "count/window_store.h"
#include "read/byte_source.h"
#include "read/input.h"
#include "read/scan_fn.h"
#include "run/progress.h"
#include "sys/thread_owner.h"

namespace windowcount {

// A file whose values are read on several threads at once.
struct FileValues {
  ReadAtFn read_at;
  void* context;
  std::int64_t offset;  // where the values start: just after the header
  std::int64_t size;    // where the file ends
};

struct FileOptions {
  std::size_t parsers;  // the threads that parse, who count too
  std::size_t block_size;
  ScanFn scan;
  CountFn count;
  // The parsers' slots: kParserSlots of them, of block_size + kSlotExtra
  // bytes or more each.
  std::span<char> slots;
  // The blocks' values: kValueBuffers + kParserSlots buffers, each that
  // fraction of this, of (block_size + kBlockMargin) / 2 + 1 values or more.
  std::span<std::int32_t> block_values;
  std::span<char> buffer;        // for what is read in order, if anything is
  bool strict = false;           // that reading's: see IntReader
  Progress* progress = nullptr;  // where to note the values counted, if any
};

struct FileCount {
  InputError error;
  std::int32_t count = 0;
  std::int64_t end = 0;    // where the parse stopped, as an offset in the file
  std::size_t values = 0;  // those of the n values the text held
};

// Reads the n values of `file` and counts the windows over them with limit
// m, as one thread reading in order would, keeping in `store` the values the
// count needs: the text is cut into blocks at white space, threads take the
// blocks in order, read each and parse it into a buffer of its own. The count
// takes the blocks in, in order, as they are done, on whichever thread is
// free, gives each block the index of its first value and frees its buffer:
// the parsers stay kValueBuffers blocks ahead of it at most, and none waits
// for the block before its own. A thread that would wait while the block the
// count needs next is with a late taker does that block again, and whichever
// of the two is parsed first is counted. Each block's parser counts it first
// as if the window were empty at its start, and the true count takes that
// over where the two meet, copying into the store only the values its windows
// hold. From the first block that is not plain text (or holds a value out of
// range, or cannot be cut), the rest is read in order, and so from the block
// that holds the n-th value if more values follow it there. Blocks after the
// n-th value's are read only as far as the parsers got ahead of the count.
// The threads besides the caller are started on `owner`, and joined before
// this returns. The offsets in an error count from file.offset.
FileCount count_file_values(const FileValues& file, WindowStore& store,
                            std::size_t n, std::int32_t m, ThreadOwner& owner,
                            const FileOptions& options);

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_PARALLEL_FILE_H_
