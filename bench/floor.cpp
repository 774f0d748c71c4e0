// The floor: reads standard input in 1 MiB chunks into a static buffer and
// does nothing else.
#include <unistd.h>

static char buffer[1 << 20];

int main() {
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
