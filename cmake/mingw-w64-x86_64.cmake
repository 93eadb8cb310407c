# Cross-builds the program for 64-bit Windows with Debian's mingw-w64
# compilers. The -posix variants use winpthreads, which std::thread and
# std::mutex need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

set(BRELVIX_PLATFORM win32 CACHE STRING "The platform backend: posix or win32" FORCE)

# Libraries and headers come from the cross prefix (the mingw-w64 runtime and
# the cached third-party builds), programs from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
if(BRELVIX_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${BRELVIX_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained program file: no libstdc++, libgcc or winpthread DLLs to
# ship beside it (or to find under Wine).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
