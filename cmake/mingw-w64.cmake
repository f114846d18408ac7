# Cross-builds the Windows programs with Debian's mingw-w64 (the posix thread model, for the
# C++ library's threads and mutexes). ZELMOR_WINDOWS_ARCH picks the target: x86_64 (the default)
# or i686 (32-bit Windows, where the board's DOS programs still run natively).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT DEFINED ZELMOR_WINDOWS_ARCH)
  set(ZELMOR_WINDOWS_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${ZELMOR_WINDOWS_ARCH})
set(_zelmor_triple ${ZELMOR_WINDOWS_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${_zelmor_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zelmor_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_zelmor_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_zelmor_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs run on a bare Windows: the C++ runtime and the thread library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The tests run under wine from the Linux side.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
