#ifndef WINDOWCOUNT_APP_OPENED_INPUT_H_
#define WINDOWCOUNT_APP_OPENED_INPUT_H_

#include <cstdint>
#include <optional>

#include "run/count_input.h"
#include "sys/input_handle.h"

namespace windowcount {

// An input that the command line names, opened: it owns the handle, tells
// count_input() how to read it, and leaves a regular file where a
// scanf-based program would leave it.
class OpenedInput {
 public:
  // Opens FILE, or takes standard input if `file` is null. Returns nothing,
  // with errno set, if FILE cannot be opened.
  static std::optional<OpenedInput> open(const char* file);

  // How to read the input from where it stands: a regular file may also be
  // read at offsets, on several threads. The stream reads through this
  // object, which must stay where it is while anything may read it.
  InputStream stream();

  // Leaves a regular file just after the `consumed` bytes parsed from where
  // stream() found it, for whatever reads it next (`(windowcount; cat) <
  // data.txt` passes the rest on).
  void leave_after(std::uint64_t consumed) const;

  // Closes a FILE; standard input stays open. Only once nothing may read it.
  void close() const;

 private:
  OpenedInput(InputHandle handle, bool opened)
      : handle_(handle), opened_(opened) {}

  InputHandle handle_;
  bool opened_;
  std::int64_t start_ = -1;  // where a regular file stood for stream()
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_APP_OPENED_INPUT_H_
