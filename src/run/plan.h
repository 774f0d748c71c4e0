#ifndef WINDOWCOUNT_RUN_PLAN_H_
#define WINDOWCOUNT_RUN_PLAN_H_

// How an input is read and counted: the route, the threads, the stages and
// the blocks, chosen in one pure function from what is known once the header
// is read.

#include <cstddef>
#include <cstdint>

namespace windowcount {

enum class InputKind {
  kTerminal,  // a stream whose reads return a line each
  kStream,    // a pipe or any other stream
  kFile,      // a regular file, read at offsets
};

struct PlanInput {
  InputKind kind = InputKind::kStream;
  // A file's text after the header, in bytes; negative if the header ended
  // past the file's size (a file that grew).
  std::int64_t text = 0;
  std::size_t n = 0;           // the values to read
  int cpus = 1;                // the processors this process may use
  int threads = 0;             // the threads asked for; 0 chooses
  std::size_t block_size = 0;  // the blocks asked for; 0 for the usual
  std::size_t slot_size = 0;   // the bytes of each parser slot there is
  // Text read with the header, after it, and the tokens in it: a sample of
  // how long the values are.
  std::size_t seen_text = 0;
  std::size_t seen_values = 0;
};

enum class Route {
  kOneThread,  // one thread reads, parses and counts in turn
  kStages,     // the count on a thread of its own, and the reads ahead too
  kBlocks,     // a file read, parsed and counted in blocks on several threads
};

struct Plan {
  Route route = Route::kOneThread;
  int threads = 1;  // asked for, or chosen
  // kStages: 2 with the count on a thread of its own, 3 with the reads ahead
  // on another; otherwise 1.
  int stages = 1;
  std::size_t block_size = 0;  // kBlocks: the bytes of each block
  std::size_t parsers = 0;     // kBlocks: at most kParserSlots
};

// The choice follows what a thread costs against what it saves, as measured
// on an 8-CPU VM (bench/README.md, "The cost model"):
// - a thread's start: from the call to its first instruction 0.01 ms where
//   the process has one CPU (it runs there at once); on 2, 4 or 8 from 0.01
//   to 1.6 ms in the median, with the state of the machine, and up to 4 ms
//   in the 90th percentile, where it lands on an idle virtual CPU that is
//   slow to wake;
// - a wake-up of a thread asleep in a wait: 6 to 45 us in the median, up to
//   0.3 ms in the 90th percentile; a spinning thread sees a store in 1 us;
// - one thread parses 2 to 3.3 GB/s of text (0.3 to 0.5 ns a byte);
// - the count: 2.4 ns a value on the full 32-bit range (11 bytes of text),
//   where the window's sum wraps and its chain cannot be cut into pieces
//   counted apart, 0.7 ns a value on values 0 to 1000 with windows of about
//   500 (4 bytes), 0.15 ns where the window never shrinks;
// - a pipe that `cat` fills delivers 1.1 to 1.7 GB/s, 2 to 4 times slower
//   than a file read at once, and about as fast as one thread reads it,
//   parses it and counts in turn: a thread that reads ahead cannot make the
//   pipe faster.
// So a file's blocks pay where a thread's start (about 1 ms) is less than
// the parse of the text a thread takes: kBytesPerThread each. A second
// thread alone is the exception: it saves at most half the parse, while it
// comes late in one run out of ten (the 90th percentile of its start, up to
// 4 ms), and with no third to take its blocks meanwhile it measured 0.93 to
// 1.18 times one thread's time in the median, and more in the 90th
// percentile, on a million full-range values (11 MB); from 39 MB it paid
// (0.63 to 0.78). So two threads only from kTwoThreadsText. Through a pipe
// the reader's chain is the copy out of the pipe, the parse and the count;
// the count on a thread of its own takes a quarter to a third of that off
// it, and costs a thread's start, a publication every 4,096 values and a
// wait for the count's last block: a few ms, which the count saves from
// about 20 MB of text. It measured 0.77 to 0.91 times one thread's time from
// 110 MB (10,000,000 full-range values) up on 8 CPUs, and no clear gain at 39
// MB: kStreamStagesText; on 2 CPUs, which the pipe's writer, the parse and the
// count share, 1.28 to 1.41 times one thread's with values of 0 to 1000:
// kStreamStagesCpus. Where the values are long, as on the full range, the
// wrapped window's chain is the larger part of the work and the count's
// thread pays on 2 CPUs too: 0.87 to 0.98 times one thread's at 10,000,000
// and 100,000,000 values (0.68 to 0.91 in other runs): kLongValueBytes.

// With fewer values than this, threads cost more to start than they save.
inline constexpr std::size_t kThreadedMinimum = 200'000;
// A thread takes about as long to start as a parser takes for this much of
// a file's text.
inline constexpr std::uint64_t kBytesPerThread = std::uint64_t{2} << 20;
// Where the threads would be two, they are one unless the values can need
// this much text.
inline constexpr std::uint64_t kTwoThreadsText = std::uint64_t{32} << 20;
// A value usually takes at most this many bytes of text: 11 characters
// ("-2147483648") and a separator. Only the choice of threads relies on it.
inline constexpr std::uint64_t kBytesPerValue = 12;
// The values seen with the header tell how long the rest are if there are
// at least this many of them.
inline constexpr std::size_t kSeenValuesEnough = 1000;
// A stream gets the count on a thread of its own where the values can need
// this much text, and it may use this many processors or more: one for the
// pipe's writer, one for the parse and one for the count.
inline constexpr std::uint64_t kStreamStagesText = std::uint64_t{64} << 20;
inline constexpr int kStreamStagesCpus = 3;
// ... or one processor fewer where the values take this many bytes of text
// or more on average (12 unless enough were seen with the header).
inline constexpr std::uint64_t kLongValueBytes = 8;
// A file is cut into this many blocks at most: their bookkeeping is made as
// they are taken, in segments, and this bounds it.
inline constexpr std::size_t kMostBlocks = std::size_t{1} << 16;

// The threads asked for, or else: for a stream, one thread, and the count on
// a second one where the values can need kStreamStagesText or more on
// kStreamStagesCpus or more, or one fewer if they are long (never the reads
// ahead); one for a terminal or
// for fewer than kThreadedMinimum values; and one for each kBytesPerThread
// of the text the values can need (a file's text, at most kBytesPerValue for
// each value, or as many as the values seen with the header take on average
// if enough were seen; for a stream, all of that), at most `cpus`, but one
// instead of two under kTwoThreadsText. Two or
// more threads read a file with values in blocks of kFileBlock bytes or the
// size asked for, grown to make at most kMostBlocks of them, if a block fits
// in a slot, with at most one parser for each block of the text the values
// can need (one thread if that is one block); otherwise, and on other input,
// they are stages: the count on a thread of its own and, from 3 threads on a
// stream that is not a terminal, the reads ahead on another.
Plan plan_run(const PlanInput& input);

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_PLAN_H_
