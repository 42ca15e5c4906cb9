# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (posix threads variant).
set(PLANTSIM_WINDOWS_TRIPLET i686-w64-mingw32)
# Doubles in SSE2 registers, as on x86-64: x87 arithmetic rounds through 80-bit
# registers and gives other results.
set(PLANTSIM_WINDOWS_ARCH_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-windows-common.cmake)
