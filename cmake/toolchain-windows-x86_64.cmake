# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads variant).
set(PLANTSIM_WINDOWS_TRIPLET x86_64-w64-mingw32)
set(PLANTSIM_WINDOWS_ARCH_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-windows-common.cmake)
