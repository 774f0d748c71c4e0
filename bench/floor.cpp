// The floor: reads standard input in 1 MiB chunks and does nothing else. The
// buffer sits in one huge page, touched before the first read, so the reads
// cost no page faults: what is left is exec, the copies out of the page cache
// and exit.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;
constexpr std::size_t kChunk = std::size_t{1} << 20;

}  // namespace

int main() {
  // Twice the huge page, so that an aligned one fits whatever the address.
  void* region = mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return 1;
  const auto address = reinterpret_cast<std::uintptr_t>(region);
  char* buffer = reinterpret_cast<char*>((address + kHugePage - 1) &
                                         ~(std::uintptr_t{kHugePage} - 1));
  madvise(buffer, kHugePage, MADV_HUGEPAGE);
  *static_cast<volatile char*>(buffer) = 0;
  while (read(0, buffer, kChunk) > 0) {
  }
  return 0;
}
