// Fuzz target: feeds arbitrary bytes through the program's read-and-count
// entry on each of its routes and checks each outcome (the error, the count
// and where the parse stopped) against the slow reference:
// - a stream on one thread, with each block scan and each count kernel this
//   processor runs, in chunks of a size the input picks;
// - then one of these two, with the scan, kernel and 1 to 4 threads the
//   input picks (threads cost more to start than the rest of a run):
//   - a regular file read at offsets, cut into blocks of a size the input
//     picks, down to one byte: the cuts at white space, the tokens counted
//     ahead, the count from an empty window taken over where it meets the
//     true one, and the fall back to reading in order;
//   - a stream in stages: the count on a thread of its own, and the reads
//     ahead of the parse on a third (not on a terminal);
// then feeds each kernel the reference's values in random splits.
//
// The first kRouteBytes bytes choose the route (see Route); the rest is the
// program's input. As a file, the route bytes are the file's first bytes and
// the input starts just after them, as on a standard input that was read
// before.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "chunked_source.h"
#include "count/window_count.h"
#include "read/input.h"
#include "read/scans.h"
#include "reference.h"
#include "run/count_input.h"
#include "run/workspace.h"

namespace {

constexpr std::size_t kStoreSize = 4096;
constexpr std::size_t kRouteBytes = 3;

// What the route bytes choose.
struct Route {
  // Byte 0. Bit 4: chunks of (bits 0-3) + 1 bytes, otherwise whole. Bit 7: a
  // reader's buffer of (bits 5-6) * 2 + 1 bytes, otherwise 64 KiB.
  std::size_t chunk;
  std::size_t capacity;
  // Byte 1. Bits 0-1: 1 to 4 threads. Bits 2-7, the file's blocks: 0 the
  // usual size, 1 to 32 that many bytes, 33 to 63 (that - 31) * 64 bytes.
  int threads;
  std::size_t block_size;
  // Byte 2. Bits 0-2 and 3-5: the scan and the count kernel of the second
  // route, each modulo the number this processor runs. Bit 6 clear: that
  // route is a file, which with bit 7 has shrunk by a byte since its size
  // was taken. Bit 6 set: a stream in stages, a terminal with bit 7.
  const windowcount::Scan* scan;
  const windowcount::CountKernel* kernel;
  bool file;
  bool odd;  // a file that shrank, or a terminal
};

template <class Fn>
const windowcount::Variant<Fn>& pick(const windowcount::VariantList<Fn>& list,
                                     unsigned bits) {
  std::vector<const windowcount::Variant<Fn>*> supported;
  for (const windowcount::Variant<Fn>& entry : list.all()) {
    if (entry.supported()) supported.push_back(&entry);
  }
  return *supported[bits % supported.size()];
}

Route route(const std::uint8_t* bytes) {
  const unsigned shape = bytes[0];
  const unsigned threads = bytes[1];
  const unsigned variants = bytes[2];
  const unsigned block = threads >> 2;
  return {
      .chunk = (shape & 0x10) != 0 ? (shape & 0x0F) + 1u : SIZE_MAX,
      .capacity = (shape & 0x80) != 0 ? (shape >> 5 & 0x03) * 2u + 1u
                                      : std::size_t{1} << 16,
      .threads = static_cast<int>(threads & 0x03) + 1,
      .block_size = block <= 32 ? block : (block - 31) * 64,
      .scan = &pick(windowcount::scans(), variants & 0x07),
      .kernel = &pick(windowcount::count_kernels(), variants >> 3 & 0x07),
      .file = (variants & 0x40) == 0,
      .odd = (variants & 0x80) != 0,
  };
}

void print(const char* what, const windowcount::InputError& error,
           std::int32_t count, std::uint64_t consumed) {
  std::fprintf(stderr,
               "%s: kind %d, field %d, n %d, index %u, errno %d, offset %llu, "
               "token %.*s%s, count %d, consumed %llu\n",
               what, static_cast<int>(error.kind),
               static_cast<int>(error.field), int{error.n},
               static_cast<unsigned>(error.index), error.error_number,
               static_cast<unsigned long long>(error.offset),
               static_cast<int>(error.token.size), error.token.bytes,
               error.token.cut ? "..." : "", int{count},
               static_cast<unsigned long long>(consumed));
}

// Whether `got` is the error `want`. A token that is not an integer shows
// as far as it was read: where the input came in more than one chunk, its
// bytes up to the chunk's end.
bool same_error(windowcount::InputError got, windowcount::InputError want,
                bool one_chunk) {
  const bool not_integer =
      got.kind == windowcount::InputErrorKind::kNotInteger ||
      got.kind == windowcount::InputErrorKind::kValueNotInteger;
  if (!one_chunk && not_integer &&
      want.token.text().starts_with(got.token.text()) && got.token.size > 0) {
    got.token = want.token;
  }
  return got == want;
}

// How one outcome was had.
struct Run {
  const char* how;
  bool one_chunk;  // the input came in one read
  int threads;
  std::size_t block_size;
  const windowcount::Scan& scan;
  const windowcount::CountKernel& kernel;
};

// Checks one outcome against the reference's.
void check(const windowcount::Counted& got,
           const windowcount::reference::Result& want, const Run& run) {
  const bool read = got.error.kind == windowcount::InputErrorKind::kNone;
  const std::int32_t count = read ? got.count : 0;
  if (same_error(got.error, want.error, run.one_chunk) && count == want.count &&
      got.consumed == want.consumed) {
    return;
  }
  std::fprintf(stderr,
               "mismatch: %s, %d threads, blocks of %zu, the %.*s scan and "
               "%.*s count\n",
               run.how, run.threads, run.block_size,
               static_cast<int>(run.scan.name.size()), run.scan.name.data(),
               static_cast<int>(run.kernel.name.size()),
               run.kernel.name.data());
  print("got", got.error, count, got.consumed);
  print("want", want.error, want.count, want.consumed);
  std::abort();
}

// Memory of exactly `size` bytes, so that a read past it is caught; left
// as it comes, since filling large blocks on each run would cost more than
// the rest of the run.
class Bytes {
 public:
  explicit Bytes(std::size_t size)
      : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}
  operator std::span<char>() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// The values, -1 where none was written.
std::span<std::int32_t> store() {
  static std::vector<std::int32_t> values(kStoreSize);
  std::fill(values.begin(), values.end(), -1);
  return values;
}

windowcount::RunOptions options(const windowcount::Scan& scan,
                                const windowcount::CountKernel& kernel,
                                int threads, std::size_t block_size = 0,
                                bool strict = false) {
  return {.scan = scan.fn,
          .count = kernel.fn,
          .threads = threads,
          .block_size = block_size,
          .max_values = static_cast<std::int32_t>(kStoreSize),
          .strict = strict};
}

// In the libFuzzer build on Linux, the threads of this process; otherwise 0,
// and nothing waits for them.
int thread_count() {
#if defined(WINDOWCOUNT_LIBFUZZER) && defined(__linux__)
  // The 20th field of /proc/self/stat, counted after the name, which is in
  // parentheses and may hold any byte.
  std::FILE* stat = std::fopen("/proc/self/stat", "r");
  if (stat == nullptr) return 0;
  char text[1024];
  const std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  text[length] = '\0';
  const char* p = std::strrchr(text, ')');
  for (int field = 2; p != nullptr && field < 20; ++field) {
    p = std::strchr(p + 1, ' ');
  }
  return p != nullptr ? std::atoi(p + 1) : 0;
#else
  return 0;
#endif
}

// The parallel file reader leaves its threads to end on their own (on Linux):
// one that starts late finds no work and ends, freeing what it holds. Each
// run waits for them here, so that what a run allocates is freed within it,
// as libFuzzer's leak check expects, and late threads do not pile up.
void wait_for_late_threads(int threads_before) {
  if (threads_before == 0) return;
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread_count() > threads_before &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < kRouteBytes) return 0;
  const int threads_before = thread_count();
  const Route route = ::route(data);
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string_view input = file.substr(kRouteBytes);
  const windowcount::reference::Result want =
      windowcount::reference::run(input, kStoreSize);
  const bool one_chunk =
      route.chunk >= input.size() && route.capacity >= input.size();

  // A stream on one thread, with each scan and each kernel.
  const Bytes buffer(route.capacity + windowcount::kChunkReserved);
  for (const windowcount::Scan& scan : windowcount::scans().all()) {
    for (const windowcount::CountKernel& kernel :
         windowcount::count_kernels().all()) {
      if (!scan.supported() || !kernel.supported()) continue;
      windowcount::ChunkedSource source{input, route.chunk};
      const windowcount::Counted got = windowcount::count_input(
          {.read = windowcount::ChunkedSource::read, .context = &source},
          options(scan, kernel, 1), {buffer, {}, store()});
      check(got, want, {"a stream", one_chunk, 1, 0, scan, kernel});
    }
  }
  // Strict reads, with the best scan and kernel.
  {
    const windowcount::Scan& scan = windowcount::scans().best();
    const windowcount::CountKernel& kernel =
        windowcount::count_kernels().best();
    windowcount::ChunkedSource source{input, route.chunk};
    const windowcount::Counted got = windowcount::count_input(
        {.read = windowcount::ChunkedSource::read, .context = &source},
        options(scan, kernel, 1, 0, true), {buffer, {}, store()});
    check(got, windowcount::reference::run(input, kStoreSize, true),
          {"a stream with strict reads", one_chunk, 1, 0, scan, kernel});
  }

  if (route.file) {
    // A file, read from just after the route bytes, with parser slots of the
    // program's size.
    static const Bytes slots(windowcount::kParserSlots *
                             windowcount::kParserSlotSize);
    static std::vector<std::int32_t> block_values(
        (windowcount::kValueBuffers + windowcount::kParserSlots) *
        windowcount::kBufferValues);
    windowcount::ChunkedSource source{file, route.chunk};
    source.offset = kRouteBytes;
    const windowcount::Counted got = windowcount::count_input(
        {.read = windowcount::ChunkedSource::read,
         .context = &source,
         .read_at = windowcount::ChunkedSource::read_at,
         .offset = static_cast<std::int64_t>(kRouteBytes),
         .size = static_cast<std::int64_t>(size + (route.odd ? 1 : 0))},
        options(*route.scan, *route.kernel, route.threads, route.block_size),
        {buffer, {}, store(), slots, block_values});
    check(got, want,
          {route.odd ? "a file that shrank" : "a file", one_chunk,
           route.threads, route.block_size, *route.scan, *route.kernel});
    wait_for_late_threads(threads_before);
  } else {
    // A stream in stages; reading ahead, it goes through a ring of slots as
    // small as the reader's buffer.
    const Bytes ring(route.threads >= 3 && !route.odd
                         ? windowcount::kRingSlots *
                               (route.capacity + windowcount::kChunkReserved)
                         : 0);
    windowcount::ChunkedSource source{input, route.chunk};
    const windowcount::Counted got = windowcount::count_input(
        {.read = windowcount::ChunkedSource::read,
         .context = &source,
         .terminal = route.odd},
        options(*route.scan, *route.kernel, route.threads),
        {buffer, ring, store()});
    check(got, want,
          {route.odd ? "a terminal" : "a stream", one_chunk, route.threads, 0,
           *route.scan, *route.kernel});
  }

  // Every kernel, fed the values in chunks of 1 to 64 that the input picks.
  for (const windowcount::CountKernel& kernel :
       windowcount::count_kernels().all()) {
    if (want.error.kind != windowcount::InputErrorKind::kNone ||
        !kernel.supported()) {
      continue;
    }
    windowcount::WindowState state;
    for (std::size_t k = 0; state.right < want.values.size(); ++k) {
      const std::size_t step = k < size ? data[k] % 64u + 1 : 64;
      kernel.fn(state, want.values.data(),
                std::min(want.values.size(), state.right + step), want.m);
    }
    if (windowcount::count_result(state) != want.count) {
      std::fprintf(stderr, "kernel %.*s: got %d, want %d\n",
                   static_cast<int>(kernel.name.size()), kernel.name.data(),
                   windowcount::count_result(state), want.count);
      std::abort();
    }
  }
  return 0;
}
