#ifndef WINDOWCOUNT_SYS_TERMINAL_H_
#define WINDOWCOUNT_SYS_TERMINAL_H_

// The platform seam for a line drawn on a terminal: how wide the terminal is,
// and the line blanked when a signal (a console's Ctrl+C, on Windows) ends
// the process while it is drawn.

#include <cstddef>

namespace windowcount {

// The columns of the terminal that file descriptor `fd` writes to, or, where
// the system does not say, the number in the environment variable COLUMNS;
// 0 if neither tells.
int terminal_columns(int fd);

// While one lives, SIGINT and SIGTERM (Ctrl+C, Ctrl+Break and closing the
// console, on Windows) first blank the line last drawn on standard error and
// then end the process as they would have without it. A signal that was
// ignored stays ignored. One at a time in a process.
class LineBlankedOnSignal {
 public:
  // The widest line it blanks.
  static constexpr std::size_t kMostColumns = 512;

  LineBlankedOnSignal();
  LineBlankedOnSignal(const LineBlankedOnSignal&) = delete;
  LineBlankedOnSignal& operator=(const LineBlankedOnSignal&) = delete;
  // Puts back what the signals did before.
  ~LineBlankedOnSignal();

  // Whether a signal has begun to blank the line: then nothing more should
  // be drawn.
  static bool signalled();

  // The line on standard error is now `columns` wide (0: there is none), its
  // start at the start of the terminal's line.
  static void set_width(std::size_t columns);
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_TERMINAL_H_
