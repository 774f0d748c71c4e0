# Cross build for big-endian s390x Linux with Debian's cross compiler; the
# tests run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(WINDOWCOUNT_CROSS_TRIPLET s390x-linux-gnu)
set(WINDOWCOUNT_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
