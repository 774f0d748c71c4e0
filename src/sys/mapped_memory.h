#ifndef WINDOWCOUNT_SYS_MAPPED_MEMORY_H_
#define WINDOWCOUNT_SYS_MAPPED_MEMORY_H_

#include <cstddef>
#include <utility>

namespace windowcount {

// Memory from the system, reserved as address space at once and backed by
// memory only as it is used: a large block costs nothing until touched. On
// Linux the system may give it huge pages.
class MappedMemory {
 public:
  MappedMemory() = default;
  MappedMemory(const MappedMemory&) = delete;
  MappedMemory& operator=(const MappedMemory&) = delete;
  MappedMemory(MappedMemory&& other) noexcept { swap(other); }
  MappedMemory& operator=(MappedMemory&& other) noexcept {
    MappedMemory gone(std::move(other));
    swap(gone);
    return *this;
  }
  ~MappedMemory();

  // Reserves `size` bytes, aligned for huge pages. Returns false with errno
  // set if the system will not give them.
  bool reserve(std::size_t size);

  // Makes the first `size` bytes usable, if they are not yet. Returns false
  // with errno set if the system cannot back them. (On Linux every reserved
  // byte is usable at once.)
  bool commit(std::size_t size);

  // Makes the reserve `size` bytes, keeping what it holds, where the system
  // can do that without copying (Linux moves the pages). Returns false, with
  // the memory as it was, where it cannot or will not.
  bool grow(std::size_t size);

  void* data() const { return data_; }

 private:
  void swap(MappedMemory& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(committed_, other.committed_);
  }

  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t committed_ = 0;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_MAPPED_MEMORY_H_
