// A file's text cut into blocks, each read, cut and parsed apart.
#include "read/block_text.h"

#include <algorithm>

#include "read/block_parse.h"
#include "read/digits.h"

namespace windowcount {
namespace {

// Where a block's bytes lie in the file.
struct BlockBytes {
  std::int64_t base;         // its nominal start, where its read starts
  std::int64_t nominal_end;  // the next block's nominal start
  std::int64_t read_end;     // the end of its margin, where its read ends
};

BlockBytes bytes_of(const BlockFile& file, std::size_t i) {
  const std::int64_t base =
      file.offset + static_cast<std::int64_t>(i * file.block_size);
  const std::int64_t nominal_end =
      std::min(file.size, base + static_cast<std::int64_t>(file.block_size));
  const std::int64_t read_end = std::min(
      file.size, nominal_end + static_cast<std::int64_t>(kBlockMargin));
  return {base, nominal_end, read_end};
}

// Reads the block's bytes to the end of its margin into `data`. Returns
// false on a failed read, or a file that shrank.
bool read_bytes(const BlockFile& file, const BlockBytes& bytes, char* data) {
  const auto length = static_cast<std::size_t>(bytes.read_end - bytes.base);
  for (std::size_t got = 0; got < length;) {
    const std::ptrdiff_t read =
        file.read_at(file.context, bytes.base + static_cast<std::int64_t>(got),
                     data + got, length - got);
    if (read <= 0) return false;
    got += static_cast<std::size_t>(read);
  }
  return true;
}

// The offset of the first white space in [from, to) of the file, whose
// bytes from `base` are at `data`; or, if there is none, the end of the
// file if the search reached it, otherwise -1.
std::int64_t space_at_or_after(const BlockFile& file, const char* data,
                               std::int64_t base, std::int64_t from,
                               std::int64_t to) {
  const char* const space =
      find_space(data + (from - base), data + (to - base));
  if (space != nullptr) return base + (space - data);
  return to == file.size ? file.size : -1;
}

}  // namespace

std::size_t BlockFile::blocks() const {
  return (static_cast<std::size_t>(size - offset) + block_size - 1) /
         block_size;
}

std::optional<BlockText> read_block_text(const BlockFile& file, std::size_t i,
                                         char* data) {
  const BlockBytes bytes = bytes_of(file, i);
  if (!read_bytes(file, bytes, data)) return std::nullopt;
  const std::int64_t start =
      i == 0
          ? bytes.base
          : space_at_or_after(
                file, data, bytes.base, bytes.base,
                std::min(file.size,
                         bytes.base + static_cast<std::int64_t>(kBlockMargin)));
  const std::int64_t end =
      bytes.nominal_end == file.size
          ? file.size
          : space_at_or_after(file, data, bytes.base, bytes.nominal_end,
                              bytes.read_end);
  if (start < 0 || end < 0) return std::nullopt;
  return BlockText{.begin = data + (start - bytes.base),
                   .end = end_text(data + (end - bytes.base), end == file.size),
                   .start = start,
                   .next_start = end};
}

BlockValues parse_block_text(ScanFn scan, bool strict, const BlockText& text,
                             std::span<std::int32_t> values) {
  const char* pos = text.begin;
  bool plain = true;
  BlockValues parsed;
  parsed.size = parse_block(scan, strict, pos, text.end, values, plain);
  if (!plain || !only_space(pos, text.end)) return parsed;
  const char* last = text.end;
  while (last != text.begin && is_space(last[-1])) --last;
  parsed.last_end = text.start + (last - text.begin);
  parsed.plain = true;
  return parsed;
}

}  // namespace windowcount
