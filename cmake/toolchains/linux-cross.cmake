# What the Linux cross toolchain files share; each sets VORNIC_CROSS_TRIPLE,
# CMAKE_SYSTEM_PROCESSOR and VORNIC_CROSS_RUN (how this machine runs a
# program of the target) first. Debian's cross compilers bring the target's
# C library under /usr/<triple>, so no other sysroot is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VORNIC_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORNIC_CROSS_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${VORNIC_CROSS_TRIPLE}-gcc)
set(CMAKE_FIND_ROOT_PATH /usr/${VORNIC_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Runs the target's programs during the build and the tests (ctest, gtest).
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORNIC_CROSS_RUN})
