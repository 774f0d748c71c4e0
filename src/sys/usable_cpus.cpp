/*
 * Counts the processors this process may run on: the Windows or Linux affinity mask, elsewhere the
 * hardware thread count; never less than 1.
 */
#include "sys/usable_cpus.h"

#include "sys/windows_api.h"

#if !defined(_WIN32) && defined(__linux__)
#include <sched.h>
#elif !defined(_WIN32)
#include <thread>
#endif

namespace windowcount {

int usable_cpus() {
  int count = 0;
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    // Clears the lowest set bit each step: mask 0b1011 counts 3.
    for (; process != 0; process &= process - 1) ++count;
  }
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#else
  count = static_cast<int>(std::thread::hardware_concurrency());
#endif
  return count > 0 ? count : 1;
}

}  // namespace windowcount
