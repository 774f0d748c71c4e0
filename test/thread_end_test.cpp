// No thread of a run outlives it: when count_input() returns, the process has
// the threads it had before, on any number of threads, for a file read in
// blocks and for a pipe whose writer keeps it open (a read-ahead blocked in a
// read of it is ended). And the owner's threads end and are joined.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "count/window_count.h"
#include "read/scans.h"
#include "run/count_input.h"
#include "run/workspace.h"
#include "sys/thread_owner.h"

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace windowcount {
namespace {

TEST(ThreadOwner, JoinsEveryThreadItStartedAndRefusesBeyondItsRoom) {
  std::atomic<int> ran{0};
  {
    ThreadOwner owner;
    for (std::size_t k = 0; k < ThreadOwner::kCapacity; ++k) {
      EXPECT_NE(owner.start([&ran] { ran.fetch_add(1); }), ThreadOwner::kNone);
    }
    EXPECT_EQ(owner.start([&ran] { ran.fetch_add(1); }), ThreadOwner::kNone);
  }
  EXPECT_EQ(ran.load(), static_cast<int>(ThreadOwner::kCapacity));
}

#if defined(__linux__)

// Whether the system's thread `tid` of this process has begun to exit: its
// flags hold PF_EXITING from before a thread that joins it is woken, until
// it is gone from the list a little later.
bool exiting(const char* tid) {
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  const std::string path = std::string("/proc/self/task/") + tid + "/stat";
  std::FILE* const file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return true;  // gone since it was listed
  char line[1024] = {};
  const std::size_t got = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  const char* const name_end = std::strrchr(line, ')');
  if (got == 0 || name_end == nullptr) return true;
  // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags.
  char state = 0;
  long skipped[5] = {};
  unsigned long flags = 0;
  const int fields = std::sscanf(name_end + 1, " %c %ld %ld %ld %ld %ld %lu",
                                 &state, &skipped[0], &skipped[1], &skipped[2],
                                 &skipped[3], &skipped[4], &flags);
  return fields != 7 || (flags & kExiting) != 0;
}

// The threads of this process, as the system lists them, but those that have
// begun to exit.
int tasks() {
  DIR* const dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.' && !exiting(entry->d_name)) ++count;
  }
  closedir(dir);
  return count;
}

// The threads of this process once a run has returned, which had `before`.
// Under qemu-user (the cross builds' tests set WINDOWCOUNT_TEST_EMULATED) a
// program's thread is a thread of the emulator, which wakes the thread that
// joins it and only then goes on to exit in the emulator's own code, not yet
// marked as exiting: there the count is given a moment to come down. A
// thread of the run that is still running never does.
int tasks_after_run(int before) {
  int count = tasks();
  if (std::getenv("WINDOWCOUNT_TEST_EMULATED") == nullptr) return count;
  for (int wait = 0; count > before && wait < 2000; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = tasks();
  }
  return count;
}

std::ptrdiff_t read_fd(void* context, char* buffer, std::size_t size) {
  return ::read(*static_cast<const int*>(context), buffer, size);
}

std::ptrdiff_t read_fd_at(void* context, std::int64_t offset, char* buffer,
                          std::size_t size) {
  return ::pread(*static_cast<const int*>(context), buffer, size,
                 static_cast<off_t>(offset));
}

// n values of 0 to 99, and the count of windows summing to at most m.
struct Sample {
  std::string text;
  std::int32_t count;
};

Sample sample(std::size_t n, std::int32_t m) {
  std::vector<std::int32_t> values(n);
  std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
  for (std::size_t k = 0; k < n; ++k) {
    values[k] = static_cast<std::int32_t>(k * 37 % 100);
    text += std::to_string(values[k]) + (k % 16 == 15 ? "\n" : " ");
  }
  WindowState state;
  const std::int32_t count =
      finish_count(state, count_plain, values.data(), n, n, m);
  return {text, count};
}

struct Memory {
  std::vector<char> buffer = std::vector<char>(kRingSlotSize + kChunkReserved);
  std::vector<char> ring =
      std::vector<char>(kRingSlots * (kRingSlotSize + kChunkReserved));
  std::vector<char> slots = std::vector<char>(kParserSlots * kParserSlotSize);
  std::vector<std::int32_t> values;
  std::vector<std::int32_t> block_values =
      std::vector<std::int32_t>((kValueBuffers + kParserSlots) * kBufferValues);
  Workspace workspace(std::size_t n) {
    values.assign(n, 0);
    return {buffer, ring, values, slots, block_values};
  }
};

Counted count_on(const InputStream& input, int threads, std::size_t n,
                 Memory& memory) {
  const RunOptions options{.scan = scans().best().fn,
                           .count = count_kernels().best().fn,
                           .threads = threads,
                           .block_size = 4096};
  return count_input(input, options, memory.workspace(n));
}

TEST(ThreadsEnd, FileReadInBlocksLeavesNoThread) {
  constexpr std::size_t kN = 100'000;
  const Sample input = sample(kN, 500);
  char path[] = "/tmp/windowcount_threads_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  ASSERT_EQ(::write(fd, input.text.data(), input.text.size()),
            static_cast<ssize_t>(input.text.size()));
  Memory memory;
  const int before = tasks();
  for (int threads = 1; threads <= 16; ++threads) {
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    const InputStream file{
        .read = read_fd,
        .context = const_cast<int*>(&fd),
        .read_at = read_fd_at,
        .size = static_cast<std::int64_t>(input.text.size())};
    const Counted counted = count_on(file, threads, kN, memory);
    EXPECT_EQ(tasks_after_run(before), before) << threads << " threads";
    EXPECT_EQ(counted.count, input.count) << threads << " threads";
  }
  close(fd);
}

// The writer keeps the pipe open after the input: a thread reading ahead is
// blocked in a read that only its owner can end.
TEST(ThreadsEnd, PipeLeftOpenLeavesNoThread) {
  constexpr std::size_t kN = 5'000;  // its text fits in the pipe's buffer
  const Sample input = sample(kN, 500);
  Memory memory;
  const int before = tasks();
  for (int threads = 1; threads <= 16; ++threads) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], input.text.data(), input.text.size()),
              static_cast<ssize_t>(input.text.size()));
    const InputStream pipe_input{
        .read = read_fd, .context = &ends[0], .reads_return = false};
    const Counted counted = count_on(pipe_input, threads, kN, memory);
    EXPECT_EQ(tasks_after_run(before), before) << threads << " threads";
    EXPECT_EQ(counted.count, input.count) << threads << " threads";
    close(ends[0]);
    close(ends[1]);
  }
}

#endif

}  // namespace
}  // namespace windowcount
