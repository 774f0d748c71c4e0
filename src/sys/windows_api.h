#ifndef WINDOWCOUNT_SYS_WINDOWS_API_H_
#define WINDOWCOUNT_SYS_WINDOWS_API_H_

// The Windows API as every file of sys/ takes it: without the min and max
// macros, which would break std::min and std::max, and without the parts
// seldom used. Only for Windows builds.

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#endif  // WINDOWCOUNT_SYS_WINDOWS_API_H_
