# The part of the Windows toolchain files that both targets share; the caller
# sets PLANTSIM_WINDOWS_TRIPLET and PLANTSIM_WINDOWS_ARCH_FLAGS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${PLANTSIM_WINDOWS_TRIPLET})

set(CMAKE_C_COMPILER /usr/bin/${PLANTSIM_WINDOWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${PLANTSIM_WINDOWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${PLANTSIM_WINDOWS_TRIPLET}-windres)
set(CMAKE_C_FLAGS_INIT "${PLANTSIM_WINDOWS_ARCH_FLAGS} -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "${PLANTSIM_WINDOWS_ARCH_FLAGS} -ffp-contract=off")
# Every program and module carries its own copy of the compiler's runtime, so
# that it needs nothing beyond the system's DLLs and the project's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Libraries and headers of the target: the compiler's own root, then the
# dependencies cross-built into PLANTSIM_WINDOWS_DEPS (passed by scripts/build).
set(CMAKE_FIND_ROOT_PATH /usr/${PLANTSIM_WINDOWS_TRIPLET})
if(DEFINED ENV{PLANTSIM_WINDOWS_DEPS})
  set(PLANTSIM_WINDOWS_DEPS $ENV{PLANTSIM_WINDOWS_DEPS})
endif()
if(PLANTSIM_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${PLANTSIM_WINDOWS_DEPS})
endif()
# Programs too are looked up for the target only: the host's mkoctfile or
# Python are not the target's, and the front ends built with them (Octave,
# Python) find none and are left out, as on a machine without them.
# The compilers above and the build tool are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM ONLY)
if(NOT CMAKE_MAKE_PROGRAM)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    find_program(CMAKE_MAKE_PROGRAM NAMES ninja-build ninja NO_CMAKE_FIND_ROOT_PATH)
  else()
    find_program(CMAKE_MAKE_PROGRAM NAMES gmake make NO_CMAKE_FIND_ROOT_PATH)
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs of the build (the tests, and the test discovery after each link)
# run under wine, in a prefix of the build's own.
if(PLANTSIM_WINDOWS_TRIPLET MATCHES "^x86_64")
  set(PLANTSIM_WINE_ARCH win64)
else()
  set(PLANTSIM_WINE_ARCH win32)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-windows ${CMAKE_BINARY_DIR}/wine-prefix ${PLANTSIM_WINE_ARCH})
