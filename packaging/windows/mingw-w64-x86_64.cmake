# Windows x86-64 with Debian's mingw-w64 (package g++-mingw-w64-x86-64-posix): the posix thread
# model, so std::thread and std::mutex work. Programs are linked statically (no DLLs of the
# C++ runtime beside them) and run through Wine where CMake or CTest runs them here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALLYRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLYRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLYRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLYRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLYRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 keeps its loader off PATH.
find_program(TALLYRA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TALLYRA_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYRA_WINE64})
endif()
