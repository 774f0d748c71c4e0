# Cross build for 64-bit ARM Linux (ARM64, AArch64) with Debian's cross
# compiler; the tests run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WINDOWCOUNT_CROSS_TRIPLET aarch64-linux-gnu)
set(WINDOWCOUNT_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
