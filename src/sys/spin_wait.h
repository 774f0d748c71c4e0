#ifndef WINDOWCOUNT_SYS_SPIN_WAIT_H_
#define WINDOWCOUNT_SYS_SPIN_WAIT_H_

#include <atomic>
#include <cstdint>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <intrin.h>
#endif

namespace windowcount {

// Sleeps until `word` may no longer hold `old` (it may return early), and
// wakes one such sleeper, or all. On Linux these are std::atomic's wait and
// notify (a futex); on Windows WaitOnAddress, as the C++ library there can miss
// a wake-up.
void sleep_while_equal(const std::atomic<std::uint32_t>& word,
                       std::uint32_t old);
void wake_one(std::atomic<std::uint32_t>& word);
void wake_all(std::atomic<std::uint32_t>& word);

inline void cpu_relax() {
#if (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_pause();
#endif
}

// Waits until `word` no longer holds `old` and returns what it holds then,
// loaded with acquire. Spins a little first, since the other side usually
// answers within microseconds, then sleeps in the system, so that a machine
// with more threads than processors does not lose one to spinning.
inline std::uint32_t wait_for_change(const std::atomic<std::uint32_t>& word,
                                     std::uint32_t old) {
  for (int i = 0; i < 4096; ++i) {
    const std::uint32_t now = word.load(std::memory_order_acquire);
    if (now != old) return now;
    cpu_relax();
  }
  for (;;) {
    sleep_while_equal(word, old);
    const std::uint32_t now = word.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_SPIN_WAIT_H_
