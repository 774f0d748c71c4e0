#ifndef WINDOWCOUNT_SYS_USABLE_CPUS_H_
#define WINDOWCOUNT_SYS_USABLE_CPUS_H_

namespace windowcount {

// The number of processors this process may run on (its affinity mask), at
// least 1.
int usable_cpus();

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_USABLE_CPUS_H_
