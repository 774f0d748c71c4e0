// The floor as a plain program would read: standard input in 1 MiB chunks
// into a static buffer, nothing else. Its first pass over the buffer pays one
// page fault per 4 KiB page; the difference to `floor` is what those cost.
#include <unistd.h>

static char buffer[1 << 20];

int main() {
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
