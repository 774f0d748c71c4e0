// Runs programs on an input file, taking turns, and prints one line a run:
// "<program> <wall seconds> <peak RSS KiB>", each turn's lines in the order
// of the arguments. A small process of its own, so that the peak RSS it
// reports is the program's and not a large parent's.
//
// Within a turn the programs run in an order shuffled afresh each turn (the
// same shuffles every time the tool runs): a run pays for some of what the
// run before it left behind (its memory given back, its CPUs' caches), up
// to a tenth of a million values' time after a run on eight threads, and in
// a fixed order each program would always follow the same one.
//
// Usage: measure [--pipe] RUNS INPUT PROGRAM...
// where a PROGRAM is "[VAR=VALUE]... PATH [ARG]...", words one space apart:
// PATH runs with the ARGs, and with each VAR set. With --pipe a PROGRAM reads
// the input from a pipe, which a process of this tool's fills as `cat` would
// (128 KiB a write), started with the PROGRAM and timed with it: the time
// runs from the first fork to the later of the two exits.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Writes the file `path` to `out` in writes of 128 KiB, as cat does. A
// reader that stops early ends it quietly.
[[noreturn]] void write_file(const char* path, int out) {
  signal(SIGPIPE, SIG_DFL);
  static char buffer[1 << 17];
  const int in = open(path, O_RDONLY);
  if (in < 0) _exit(126);
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got <= 0) _exit(got == 0 ? 0 : 1);
    for (ssize_t done = 0; done < got;) {
      const ssize_t put =
          write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) _exit(0);
      done += put;
    }
  }
}

struct Run {
  double seconds;
  long peak_kib;
};

// Runs program argv[k] once on the input argv[2]: its wall time and peak
// RSS go to `run`. False if it could not be run or failed.
bool run_once(char** argv, int k, bool piped, Run& run) {
  const auto start = std::chrono::steady_clock::now();
  int ends[2] = {-1, -1};
  pid_t writer = -1;
  if (piped) {
    if (pipe(ends) != 0) return false;
    writer = fork();
    if (writer == 0) {
      close(ends[0]);
      write_file(argv[2], ends[1]);
    }
    if (writer < 0) return false;
    close(ends[1]);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = piped ? ends[0] : open(argv[2], O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    // Leading words NAME=VALUE (no '/' before the '=') are settings;
    // the next is the path, the rest its arguments.
    std::vector<char*> words;
    for (char* word = std::strtok(argv[k], " "); word != nullptr;
         word = std::strtok(nullptr, " ")) {
      const char* equals = std::strchr(word, '=');
      if (words.empty() && equals != nullptr &&
          std::strcspn(word, "/") > static_cast<std::size_t>(equals - word)) {
        if (putenv(word) != 0) _exit(126);
      } else {
        words.push_back(word);
      }
    }
    if (words.empty()) _exit(127);
    words.push_back(nullptr);
    execv(words[0], words.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return false;
  if (piped) {
    close(ends[0]);
    int written = 0;
    if (waitpid(writer, &written, 0) != writer) return false;
  }
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "measure: %s failed\n", argv[k]);
    return false;
  }
  run = {took.count(), usage.ru_maxrss};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool piped = argc > 1 && std::strcmp(argv[1], "--pipe") == 0;
  if (piped) {
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure [--pipe] RUNS INPUT PROGRAM...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const int programs = argc - 3;
  std::vector<int> order(static_cast<std::size_t>(programs));
  std::iota(order.begin(), order.end(), 3);
  std::vector<Run> turn(static_cast<std::size_t>(argc));
  std::mt19937 shuffles(20261216);
  for (int run = 0; run < runs; ++run) {
    std::shuffle(order.begin(), order.end(), shuffles);
    for (const int k : order) {
      if (!run_once(argv, k, piped, turn[static_cast<std::size_t>(k)])) {
        return 1;
      }
    }
    for (int k = 3; k < argc; ++k) {
      const Run& done = turn[static_cast<std::size_t>(k)];
      std::printf("%s %.9f %ld\n", argv[k], done.seconds, done.peak_kib);
    }
  }
  return 0;
}
