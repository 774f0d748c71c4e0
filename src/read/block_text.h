#ifndef WINDOWCOUNT_READ_BLOCK_TEXT_H_
#define WINDOWCOUNT_READ_BLOCK_TEXT_H_

// A file's text cut into blocks that threads read and parse apart: where a
// block's bytes lie, its text cut out of them at white space, and its values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "read/byte_source.h"
#include "read/scan_fn.h"

namespace windowcount {

// How far past its nominal end a block looks for the white space that ends
// it; a token longer than this makes the rest be read in order.
inline constexpr std::size_t kBlockMargin = 4096;

// The text [offset, size) of a file, cut every `block_size` bytes.
struct BlockFile {
  ReadAtFn read_at;
  void* context;
  std::int64_t offset;
  std::int64_t size;
  std::size_t block_size;

  // The number of blocks: the last may be short.
  std::size_t blocks() const;
};

// A block's text, cut at white space and ended with the sentinel.
struct BlockText {
  const char* begin;
  const char* end;          // where the sentinel stands
  std::int64_t start;       // the offset of `begin` in the file
  std::int64_t next_start;  // the offset of the next block's text
};

// Reads block i's bytes, from its nominal start to kBlockMargin past its
// nominal end (or the file's), into `data`, and cuts its text out of them:
// it runs from the first white space at or after the nominal start (the
// first block's from its start) to the one at or after the nominal end,
// that one included, and is ended with the sentinel. `data` has kChunkLead
// bytes before it and block_size + kBlockMargin + kEndSpaceRoom + kChunkTail
// from it. Nothing if a read fails or the file shrank (reading in order
// tells), or if either white space is not within the margin.
std::optional<BlockText> read_block_text(const BlockFile& file, std::size_t i,
                                         char* data);

// What a block's text gave.
struct BlockValues {
  std::size_t size = 0;  // the values parsed
  // Where the last of them ends in the file, if `plain`.
  std::int64_t last_end = 0;
  // Whether the text is all plain white space and values in range: if not,
  // the block is left to the reading in order.
  bool plain = false;
};

// Parses all of the values of `text` into `values`, which has room for as
// many as the text has tokens, as parse_block() does.
BlockValues parse_block_text(ScanFn scan, bool strict, const BlockText& text,
                             std::span<std::int32_t> values);

}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_BLOCK_TEXT_H_
