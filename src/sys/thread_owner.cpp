#include "sys/thread_owner.h"

#include <chrono>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

namespace windowcount {
namespace {

#if !defined(_WIN32)
// The signal that ends a blocked read: one whose default is to be ignored, so
// that one sent from outside does no harm either.
constexpr int kEndReadSignal = SIGURG;

void do_nothing(int /*signal*/) {}

// Without SA_RESTART, so that the read it lands in returns EINTR. Installed
// once, before the first such signal is sent.
void install_end_read_handler() {
  static const bool installed = [] {
    struct sigaction action = {};
    action.sa_handler = do_nothing;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(kEndReadSignal, &action, nullptr) == 0;
  }();
  static_cast<void>(installed);
}
#endif

}  // namespace

ThreadOwner::~ThreadOwner() {
  for (Id id = 0; id < kCapacity; ++id) join(id);
}

void ThreadOwner::join(Id id) noexcept {
  if (id >= kCapacity || !threads_[id].thread.joinable()) return;
  // A thread never joins itself here, and joinable() was checked: join()
  // cannot throw.
  threads_[id].thread.join();
}

void ThreadOwner::join_ending_read(Id id) noexcept {
  if (id >= kCapacity || !threads_[id].thread.joinable()) return;
#if !defined(_WIN32)
  install_end_read_handler();
  Running& running = threads_[id];
  while (running.ended.load(std::memory_order_acquire) == 0) {
    pthread_kill(running.thread.native_handle(), kEndReadSignal);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
#endif
  join(id);
}

}  // namespace windowcount
