# 64-bit big-endian IBM Z Linux, with Debian's g++-s390x-linux-gnu; its programs run under qemu-user.
set(VORNIC_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VORNIC_CROSS_RUN qemu-s390x-static -L /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
