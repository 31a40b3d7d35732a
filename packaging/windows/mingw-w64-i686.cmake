# Windows x86 (32-bit) with Debian's mingw-w64 (package g++-mingw-w64-i686-posix), for shops
# whose Firebird is 32-bit: the posix thread model, so std::thread and std::mutex work.
# Programs are linked statically (no DLLs of the C++ runtime beside them) and run through Wine
# where CMake or CTest runs them here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TALLYRA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLYRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLYRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLYRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLYRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# 32-bit programs run under Debian's wine32 (i386), whose loader is /usr/lib/wine/wine.
find_program(TALLYRA_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(TALLYRA_WINE32)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYRA_WINE32})
endif()
