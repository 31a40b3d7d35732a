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
