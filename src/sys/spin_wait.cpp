/*
 * Provides the sleep and wake calls that wait_for_change() uses after spinning. Windows uses
 * WaitOnAddress on the atomic's storage; elsewhere std::atomic wait and notify are used. Callers
 * reload the word after waking.
 */
#include "sys/spin_wait.h"

#include "sys/windows_api.h"

namespace windowcount {

#if defined(_WIN32)

void sleep_while_equal(const std::atomic<std::uint32_t>& word,
                       std::uint32_t old) {
  // WaitOnAddress compares the raw bytes, so the atomic must be a plain lock-free 4-byte word.
  static_assert(sizeof word == sizeof old &&
                std::atomic<std::uint32_t>::is_always_lock_free);
  WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&word), &old,
                sizeof old, INFINITE);
}

void wake_one(std::atomic<std::uint32_t>& word) { WakeByAddressSingle(&word); }

void wake_all(std::atomic<std::uint32_t>& word) { WakeByAddressAll(&word); }

#else

void sleep_while_equal(const std::atomic<std::uint32_t>& word,
                       std::uint32_t old) {
  word.wait(old, std::memory_order_acquire);
}

void wake_one(std::atomic<std::uint32_t>& word) { word.notify_one(); }

void wake_all(std::atomic<std::uint32_t>& word) { word.notify_all(); }

#endif

}  // namespace windowcount
