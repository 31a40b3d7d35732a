# Warnings and sanitizers live on one interface target that every project target links,
# so they are switched in one place.
add_library(tallyra_options INTERFACE)
target_compile_options(tallyra_options INTERFACE -Wall -Wextra)
# GCC 12 reports -Wrestrict on inlined std::string concatenation at -O2 (GCC bug 105651).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(tallyra_options INTERFACE -Wno-restrict)
endif()
if(TALLYRA_SANITIZE)
    target_compile_options(tallyra_options INTERFACE -fsanitize=${TALLYRA_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(tallyra_options INTERFACE -fsanitize=${TALLYRA_SANITIZE})
endif()
# Binaries hardened as Debian builds its own packages (dpkg-buildflags): fortified calls, stack
# protector, relocations read-only once bound at start. Not with sanitizers, which check more.
option(TALLYRA_HARDEN "Build with the hardening flags of Debian's packages" ON)
if(TALLYRA_HARDEN AND NOT TALLYRA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
    target_compile_options(tallyra_options INTERFACE -fstack-protector-strong
        -fstack-clash-protection
        $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    target_link_options(tallyra_options INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()
