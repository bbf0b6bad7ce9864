# 32-bit x86 Linux, with Debian's g++-i686-linux-gnu. An x86_64 machine runs
# its programs itself, through the target's own loader and libraries.
set(VORNIC_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VORNIC_CROSS_RUN /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
