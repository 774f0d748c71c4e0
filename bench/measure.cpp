// Runs programs on an input file, taking turns, and prints one line a run:
// "<program> <wall seconds> <peak RSS KiB>". A small process of its own, so
// that the peak RSS it reports is the program's and not a large parent's.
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  for (int run = 0; run < runs; ++run) {
    for (int k = 3; k < argc; ++k) {
      const auto start = std::chrono::steady_clock::now();
      int ends[2] = {-1, -1};
      pid_t writer = -1;
      if (piped) {
        if (pipe(ends) != 0) return 1;
        writer = fork();
        if (writer == 0) {
          close(ends[0]);
          write_file(argv[2], ends[1]);
        }
        if (writer < 0) return 1;
        close(ends[1]);
      }
      const pid_t pid = fork();
      if (pid == 0) {
        const int in = piped ? ends[0] : open(argv[2], O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
          _exit(126);
        // Leading words NAME=VALUE (no '/' before the '=') are settings;
        // the next is the path, the rest its arguments.
        std::vector<char*> words;
        for (char* word = std::strtok(argv[k], " "); word != nullptr;
             word = std::strtok(nullptr, " ")) {
          const char* equals = std::strchr(word, '=');
          if (words.empty() && equals != nullptr &&
              std::strcspn(word, "/") >
                  static_cast<std::size_t>(equals - word)) {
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
      if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
      if (piped) {
        close(ends[0]);
        int written = 0;
        if (waitpid(writer, &written, 0) != writer) return 1;
      }
      const std::chrono::duration<double> took =
          std::chrono::steady_clock::now() - start;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "measure: %s failed\n", argv[k]);
        return 1;
      }
      std::printf("%s %.9f %ld\n", argv[k], took.count(), usage.ru_maxrss);
    }
  }
  return 0;
}
