# Cross-building the Windows program on Debian with mingw-w64 (x86-64).
# The -posix compilers: the default win32-threads variant has no std::mutex or std::thread, which
# GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(KELVARA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVARA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVARA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVARA_MINGW_TRIPLET}-windres)
set(CMAKE_ASM_COMPILER ${KELVARA_MINGW_TRIPLET}-gcc-posix)

# Libraries and headers only from the target's root; programs (the packer, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVARA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program a single file: no libstdc++, libgcc or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
