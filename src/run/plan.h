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
  // The picoseconds a byte that the run's scan and count took together on
  // that text (run/work_rate.h); 0 if they were not timed.
  std::uint32_t work_rate = 0;
  // The picoseconds a value that the run's count alone took there; 0 if it
  // was not timed.
  std::uint32_t count_rate = 0;
  // The nanoseconds a first write to a fresh 4 KiB page took
  // (page_fault_time() in sys/raw_io.h); 0 if it was not timed.
  std::uint32_t fault_time = 0;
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

// The thread policy, here and nowhere else (README and the manual page say
// what a user sees; bench/README.md, "How the threads are chosen", and the
// history it points to hold the measurements each limit below comes from):
// - at most kMostThreads threads may be asked for; 0 chooses;
// - a regular file is read and parsed in blocks on at most kMostBlockThreads
//   of them, the count following the blocks on whichever is free;
// - other input goes through at most kMostStages stages: the count on a
//   thread of its own and, on a stream that is not a terminal, the reads
//   ahead of the parse on a third (kMostFileStages for a file or a terminal,
//   which are never read ahead);
// - a thread that cannot start leaves its work to the others; every thread
//   is joined before the count returns.
// When none is asked for, plan_run() below chooses from the thresholds that
// follow.

// The most threads that may be asked for.
inline constexpr int kMostThreads = 1024;
// The most threads that read and parse a file's blocks, each in a slot of its
// own.
inline constexpr int kMostBlockThreads = 8;
// The most stages of a stream, and of a file or a terminal.
inline constexpr int kMostStages = 3;
inline constexpr int kMostFileStages = 2;

// With fewer values than this, threads cost more to start than they save.
inline constexpr std::size_t kThreadedMinimum = 200'000;

// The choice weighs time: the text the values can need (below) times the
// picoseconds a byte that this run's scan and count take on this processor,
// as the run measured them on the text read with the header. A rate faster
// than kReferenceRate, or none measured, counts as kReferenceRate: the upper
// end of what runs measure (310 to 580) with the kernels the costs below
// were measured with (AVX-512 with VBMI2, on an AMD EPYC), so that those
// kernels choose the same whatever a run measures.
inline constexpr std::uint64_t kReferenceRate = 600;
// ... and a rate slower than this counts as this: 1 us a byte.
inline constexpr std::uint64_t kSlowestRate = 1'000'000;
// A thread costs about as much time to start as the parse and the count take
// on 2 MiB of text at the reference rate, 1.26 ms (in picoseconds): one is
// worth starting for each such time of work.
inline constexpr std::uint64_t kBytesPerThread = std::uint64_t{2} << 20;
inline constexpr std::uint64_t kThreadStartTime =
    kBytesPerThread * kReferenceRate;
// Where the threads would be two or three, they are four (three on fewer
// processors) unless the work takes this long: 32 MiB at the reference rate,
// 20.1 ms. A second thread that starts late has no third to take its blocks
// meanwhile, and with the kernels slower than the reference, work of a few
// ms already pays for four. So do two processors, for three: the third
// thread takes up the blocks while another waits.
inline constexpr std::uint64_t kTwoThreadsTime =
    (std::uint64_t{32} << 20) * kReferenceRate;
inline constexpr int kFewThreads = 4;
inline constexpr int kFewThreadsLeast = 3;
// Where a fresh 4 KiB page faults in this fast or faster (ns), threads start
// cheaply: a thread's start is mostly such faults (its stack, its memory for
// the blocks' records), and where each one exits to a hypervisor (8 to 9 us
// on the AMD EPYC VM the constants above come from) it costs far more than
// where the hypervisor leaves them to the guest (0.5 to 1.6 us on an Intel
// Xeon VM). There a file with at least kCheapThreadsTime of work, 3 MiB at
// the reference rate (1.9 ms; four threads broke even with one at 2.3 MB),
// and less than kTwoThreadsTime gets the few threads above, not one.
inline constexpr std::uint32_t kCheapFaultTime = 4000;
inline constexpr std::uint64_t kCheapThreadsTime =
    (std::uint64_t{3} << 20) * kReferenceRate;
// A value usually takes at most this many bytes of text: 11 characters
// ("-2147483648") and a separator. Only the choice of threads relies on it.
inline constexpr std::uint64_t kBytesPerValue = 12;
// The values seen with the header tell how long the rest are if there are
// at least this many of them.
inline constexpr std::size_t kSeenValuesEnough = 1000;
// A stream gets the count on a thread of its own where the values can need
// this much work: 64 MiB at the reference rate, 40.3 ms; and it may use this
// many processors or more: one for the pipe's writer, one for the parse and
// one for the count.
inline constexpr std::uint64_t kStreamStagesTime =
    (std::uint64_t{64} << 20) * kReferenceRate;
inline constexpr int kStreamStagesCpus = 3;
// ... or one processor fewer where the values take this many bytes of text
// or more on average (12 unless enough were seen with the header), or where
// threads start cheaply (kCheapFaultTime, below): there two stages took 10^8
// values of 0 to 1000 through a pipe on two CPUs in 0.68 to 0.77 of one
// thread's time.
inline constexpr std::uint64_t kLongValueBytes = 8;
// A stream is also read ahead, on a third thread, where the values can need
// this much work: 256 MiB at the reference rate, 161 ms (a thread that reads
// keeps the pipe drained, so that its writer seldom waits for room, and
// takes the copy out of the pipe off the parse); and it may use this many
// processors or more: one each for the pipe's writer, the reads, the parse
// and the count.
inline constexpr std::uint64_t kReadAheadTime =
    (std::uint64_t{256} << 20) * kReferenceRate;
inline constexpr int kReadAheadCpus = 4;
// Where threads start cheaply (kCheapFaultTime), a stream also gets the
// count on a thread of its own where the count alone can need this much
// work (n times the count's rate), 0.75 ms: the thread pays for itself long
// before kStreamStagesTime. It never gets the reads ahead there: on the
// Intel Xeon VM they took 1.3 to 1.6 times the two stages' time at a million
// values, whatever the kernels, and 1.17 to 1.5 at 10^8 on four CPUs.
inline constexpr std::uint64_t kCheapStagesCountTime = 750'000'000;
// A file is cut into this many blocks at most: their bookkeeping is made as
// they are taken, in segments, and this bounds it.
inline constexpr std::size_t kMostBlocks = std::size_t{1} << 16;

// The threads asked for, or else: for a stream, one thread, and the count on
// a second one where the values' work is kStreamStagesTime or more on
// kStreamStagesCpus or more processors, or one fewer if they are long or
// threads start cheaply, and
// the reads ahead on a third where it is kReadAheadTime or more on
// kReadAheadCpus or more (where the fault time is kCheapFaultTime or less:
// the count's thread also from kCheapStagesCountTime of the count's own
// work, and no reads ahead); one
// for a terminal or for fewer than kThreadedMinimum values; and one for each
// kThreadStartTime of the values' work, at most `cpus`, but four (three on
// fewer than four processors) instead of two or three under kTwoThreadsTime,
// and as many from kCheapThreadsTime where the fault time is kCheapFaultTime or
// less. The values' work is the text they can need (a file's text, at most
// kBytesPerValue for each value, or as many as the values seen with the header
// take on average if enough were seen; for a stream, all of that) times the
// work rate. Two or more threads read a file with values in blocks of
// kFileBlock bytes or the size asked for, grown to make at most kMostBlocks of
// them, if a block fits in a slot, with at most one parser for each block of
// the text the values can need (one thread if that is one block); otherwise,
// and on other input, they are stages: the count on a thread of its own and,
// from 3 threads on a stream that is not a terminal, the reads ahead on
// another.
Plan plan_run(const PlanInput& input);

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_PLAN_H_
