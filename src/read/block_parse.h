#ifndef WINDOWCOUNT_READ_BLOCK_PARSE_H_
#define WINDOWCOUNT_READ_BLOCK_PARSE_H_

// A block of a file's text parsed apart from the text before it, as the
// threads that read a file in blocks do: where it is cut, how its text is
// ended, how many tokens it holds and its values. The same digit test, range
// check and sentinel as the reader (digits.h).

#include <cstddef>
#include <cstdint>
#include <span>

#include "read/scan_fn.h"

namespace windowcount {

// The room a block's text may take after the bytes read into its buffer: at
// the end of the file, the white space put after its last byte (one byte, a
// word kept for it). The sentinel and the bytes the scans load from it take
// kChunkTail more, as after a chunk.
inline constexpr std::size_t kEndSpaceRoom = 8;

// The first white space in [from, to), or nullptr if there is none.
const char* find_space(const char* from, const char* to);

// Ends a block's text, whose last byte is `last`: white space that cut it, or,
// if `past_file_end`, the byte after the file's last, made white space here.
// Writes the sentinel after it and returns where that stands: the end of the
// text.
char* end_text(char* last, bool past_file_end);

// The number of runs of digits in [p, end): the values a plain block holds.
std::size_t count_tokens(const char* p, const char* end);

// A token that a scan read as an integer although more of it follows its
// digits: where the token starts, and the byte after its digits.
struct SplitToken {
  const char* start = nullptr;  // null if there is none
  const char* split = nullptr;
};

// For strict reads: the first token of [from, to), text that a scan read,
// whose digits are followed by a byte that is neither a digit nor white space
// (`2-3`, which a scan reads as two values, or `2.5` at `to`). The byte at
// `to` counts unless `to` is `end`, where the sentinel stands. `from` is at
// white space or at the start of a token.
SplitToken first_split_token(const char* from, const char* to, const char* end);

// Reads values from `pos` into `values`, until it is full or the text ends at
// `end` (text that ends in white space, the sentinel at `end`): with `scan`,
// and the tokens it leaves one by one. Stops at the first token that is not a
// sign and digits followed by white space, or that is out of the 32-bit
// range, with `plain` set to false: that one is left to the reading in order.
// Returns the number of values read, with `pos` after the last. Only when
// `strict`, a scan's run of values is checked for tokens it split.
std::size_t parse_block(ScanFn scan, bool strict, const char*& pos,
                        const char* end, std::span<std::int32_t> values,
                        bool& plain);

// Whether [pos, end) is white space only.
bool only_space(const char* pos, const char* end);

}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_BLOCK_PARSE_H_
