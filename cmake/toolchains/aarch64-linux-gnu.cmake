# 64-bit ARM Linux, with Debian's g++-aarch64-linux-gnu; its programs run under qemu-user.
set(VORNIC_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORNIC_CROSS_RUN qemu-aarch64-static -L /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
