#include "sys/terminal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "sys/windows_api.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace windowcount {
namespace {

// COLUMNS, where it holds a number from 1 on; else 0.
int columns_from_environment() {
  const char* text = std::getenv("COLUMNS");
  if (text == nullptr) return 0;
  int columns = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, columns);
  return ec == std::errc() && stop == end && columns > 0 ? columns : 0;
}

// What a signal writes to blank the line: "\r", as many spaces as the line
// is wide, then "\r" again (written on its own). Lock-free, as a signal
// handler needs.
std::array<char, LineBlankedOnSignal::kMostColumns + 1> blank_line;
std::atomic<std::size_t> line_width{0};
std::atomic<bool> signal_came{false};
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<bool> installed{false};

// Readies the state that a signal reads, before a handler may run.
void start_blanking() {
  [[maybe_unused]] const bool second = installed.exchange(true);
  assert(!second);
  blank_line.fill(' ');
  blank_line[0] = '\r';
  line_width.store(0);
  signal_came.store(false);
}

}  // namespace

bool LineBlankedOnSignal::signalled() {
  return signal_came.load(std::memory_order_relaxed);
}

void LineBlankedOnSignal::set_width(std::size_t columns) {
  line_width.store(std::min(columns, kMostColumns), std::memory_order_relaxed);
}

#if defined(_WIN32)

int terminal_columns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle != INVALID_HANDLE_VALUE &&
      GetConsoleScreenBufferInfo(handle, &info) != 0) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return columns_from_environment();
}

namespace {

// Runs on a thread of its own; returning FALSE leaves the event to the next
// handler, the system's, which ends the process.
BOOL WINAPI blank_and_pass_on(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ||
      event == CTRL_CLOSE_EVENT) {
    signal_came.store(true, std::memory_order_relaxed);
    const std::size_t width = line_width.exchange(0);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (width > 0 && error != INVALID_HANDLE_VALUE) {
      WriteFile(error, blank_line.data(), static_cast<DWORD>(width + 1),
                &written, nullptr);
      WriteFile(error, "\r", 1, &written, nullptr);
    }
  }
  return FALSE;
}

}  // namespace

LineBlankedOnSignal::LineBlankedOnSignal() {
  start_blanking();
  SetConsoleCtrlHandler(blank_and_pass_on, TRUE);
}

LineBlankedOnSignal::~LineBlankedOnSignal() {
  SetConsoleCtrlHandler(blank_and_pass_on, FALSE);
  installed.store(false);
}

#else

int terminal_columns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return columns_from_environment();
}

namespace {

constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};
// What each signal did before, and whether it is ours now.
std::array<struct sigaction, kSignals.size()> before;
std::array<bool, kSignals.size()> taken;

// The handler is reset to the default as it starts (SA_RESETHAND), so the
// signal raised again ends the process as it would have.
extern "C" void blank_and_raise(int signal) {
  signal_came.store(true, std::memory_order_relaxed);
  const std::size_t width = line_width.exchange(0);
  if (width > 0) {
    // Nothing is left to do if the writes fail.
    [[maybe_unused]] ::ssize_t written =
        ::write(2, blank_line.data(), width + 1);
    written = ::write(2, "\r", 1);
  }
  ::raise(signal);
}

}  // namespace

LineBlankedOnSignal::LineBlankedOnSignal() {
  start_blanking();
  struct sigaction action {};
  action.sa_handler = blank_and_raise;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (std::size_t k = 0; k < kSignals.size(); ++k) {
    taken[k] = false;
    if (::sigaction(kSignals[k], nullptr, &before[k]) != 0) continue;
    if (before[k].sa_handler == SIG_IGN) continue;  // nohup, a background job
    taken[k] = ::sigaction(kSignals[k], &action, nullptr) == 0;
  }
}

LineBlankedOnSignal::~LineBlankedOnSignal() {
  for (std::size_t k = 0; k < kSignals.size(); ++k) {
    if (taken[k]) ::sigaction(kSignals[k], &before[k], nullptr);
  }
  installed.store(false);
}

#endif

}  // namespace windowcount
