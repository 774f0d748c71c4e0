/*
 * Holds the input of one run. stream() records where a regular file stood, leave_after() seeks
 * from that spot, and close() closes only a file that open() opened.
 */
#include "app/opened_input.h"

namespace windowcount {

std::optional<OpenedInput> OpenedInput::open(const char* file) {
  if (file == nullptr) {
    return OpenedInput(InputHandle::standard_input(), false);
  }
  const std::optional<InputHandle> opened = InputHandle::open(file);
  if (!opened) return std::nullopt;
  return OpenedInput(*opened, true);
}

InputStream OpenedInput::stream() {
  InputStream input{.read = read_input, .context = &handle_};
  // Any input that is not a regular file keeps -1, which turns off positioned reads and makes
  // leave_after() a no-op.
  start_ = handle_.is_regular_file() ? handle_.offset() : -1;
  input.reads_return = start_ >= 0;
  if (start_ >= 0) {
    input.read_at = read_input_at;
    input.offset = start_;
    input.size = handle_.size();
  }
  input.terminal = handle_.is_terminal();
  return input;
}

void OpenedInput::leave_after(std::uint64_t consumed) const {
  if (start_ >= 0) handle_.seek(start_ + static_cast<std::int64_t>(consumed));
}

void OpenedInput::close() const {
  if (opened_) handle_.close();
}

}  // namespace windowcount
