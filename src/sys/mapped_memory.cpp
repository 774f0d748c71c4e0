#include "sys/mapped_memory.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "sys/raw_io.h"
#include "sys/windows_api.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace windowcount {

#if defined(_WIN32)

namespace {
// Commits grow in steps of this many bytes at least.
constexpr std::size_t kCommitStep = std::size_t{1} << 20;
}  // namespace

bool MappedMemory::reserve(std::size_t size) {
  data_ = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
  if (data_ == nullptr) {
    errno = ENOMEM;
    return false;
  }
  size_ = size;
  return true;
}

bool MappedMemory::commit(std::size_t size) {
  if (size <= committed_) return true;
  std::size_t target = committed_ + kCommitStep;
  if (target < size) target = size;
  if (target > size_) target = size_;
  if (VirtualAlloc(static_cast<char*>(data_) + committed_, target - committed_,
                   MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    errno = ENOMEM;
    return false;
  }
  committed_ = target;
  return true;
}

bool MappedMemory::grow(std::size_t) { return false; }

MappedMemory::~MappedMemory() {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
}

#else

bool MappedMemory::reserve(std::size_t size) {
  // Room to align the start, and the end, to a huge page.
  const std::size_t align = kHugePageAlignment;
  const std::size_t rounded = (size + align - 1) & ~(align - 1);
  if (rounded < size) {
    errno = ENOMEM;
    return false;
  }
  void* mapped = ::mmap(nullptr, rounded + align, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  // Trims the mapping to the aligned part, by offsets from its start.
  char* const base = static_cast<char*>(mapped);
  const std::size_t skip =
      (align - reinterpret_cast<std::uintptr_t>(mapped) % align) % align;
  if (skip != 0) ::munmap(base, skip);
  if (align - skip != 0) ::munmap(base + skip + rounded, align - skip);
  data_ = base + skip;
  size_ = rounded;
  committed_ = rounded;
  prefer_huge_pages(data_, size_);
  return true;
}

bool MappedMemory::commit(std::size_t) { return true; }

bool MappedMemory::grow(std::size_t size) {
#if defined(__linux__)
  if (data_ == nullptr || size <= size_) return data_ != nullptr;
  // A new reserve, aligned for huge pages, that the old pages move into.
  MappedMemory larger;
  if (!larger.reserve(size)) return false;
  void* const moved = ::mremap(data_, size_, larger.size_,
                               MREMAP_MAYMOVE | MREMAP_FIXED, larger.data_);
  if (moved == MAP_FAILED) return false;
  // The old range is gone, and the new one holds the pages.
  data_ = std::exchange(larger.data_, nullptr);
  size_ = committed_ = larger.size_;
  prefer_huge_pages(data_, size_);
  return true;
#else
  (void)size;
  return false;
#endif
}

MappedMemory::~MappedMemory() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

#endif

}  // namespace windowcount
