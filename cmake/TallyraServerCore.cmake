# The server's core without Qt: the database layer, the service, the operations, their JSON and
# their HTTP face, and ServerTallyra without its window (the headless service and its
# command-line tools), with the database-free tests. This is what the Windows cross-build makes
# (CMakePresets.json, `./tallyra windows`); the window needs Qt and is not part of it.
#
# Inputs:
#   TALLYRA_HTTPLIB_DIR          folder holding the full single-header httplib.h
#                                (packaging/windows/fetch-httplib.sh puts it there)
#   TALLYRA_OPENSSL_DIR          folder holding OpenSSL's include/ and the static lib/libssl.a
#                                and lib/libcrypto.a of this target
#                                (packaging/windows/build-openssl.sh puts them there)
#   TALLYRA_FIREBIRD_INCLUDE_DIR folder holding ibase.h and firebird/Interface.h
#   TALLYRA_QRENCODE_DIR         folder holding libqrencode's include/qrencode.h and the static
#                                lib/libqrencode.a of this target, for the console's QR codes
#                                (packaging/windows/build-qrencode.sh puts them there)

set(TALLYRA_HTTPLIB_DIR "${CMAKE_BINARY_DIR}/httplib" CACHE PATH
    "Folder with the full single-header cpp-httplib (httplib.h)")
set(TALLYRA_OPENSSL_DIR "${CMAKE_BINARY_DIR}/openssl" CACHE PATH
    "Folder with OpenSSL built for this target (include/, lib/libssl.a, lib/libcrypto.a)")
set(TALLYRA_QRENCODE_DIR "${CMAKE_BINARY_DIR}/qrencode" CACHE PATH
    "Folder with libqrencode built for this target (include/qrencode.h, lib/libqrencode.a)")
set(TALLYRA_FIREBIRD_INCLUDE_DIR "/usr/include" CACHE PATH
    "Folder with ibase.h and firebird/Interface.h")

find_package(Threads REQUIRED)

if(WIN32)
    # The program's resources (the event log's message table).
    enable_language(RC)
    # Windows 10 and later; no min/max macros from windows.h.
    add_compile_definitions(_WIN32_WINNT=0x0A00 NOMINMAX)
endif()

# Only the Firebird headers, copied apart: the build machine's /usr/include must not be
# searched by a cross compiler.
set(firebird_headers ${CMAKE_BINARY_DIR}/firebird-include)
file(COPY ${TALLYRA_FIREBIRD_INCLUDE_DIR}/ibase.h ${TALLYRA_FIREBIRD_INCLUDE_DIR}/iberror.h
    ${TALLYRA_FIREBIRD_INCLUDE_DIR}/firebird DESTINATION ${firebird_headers})
add_library(Firebird::Headers INTERFACE IMPORTED)
set_target_properties(Firebird::Headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${firebird_headers})

# OpenSSL, static, for HTTPS and the service's certificate; Windows's own libraries it calls.
if(NOT EXISTS ${TALLYRA_OPENSSL_DIR}/lib/libssl.a)
    message(FATAL_ERROR "No OpenSSL in ${TALLYRA_OPENSSL_DIR}: run "
        "packaging/windows/build-openssl.sh ${TALLYRA_OPENSSL_DIR}")
endif()
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
    IMPORTED_LOCATION ${TALLYRA_OPENSSL_DIR}/lib/libcrypto.a
    INTERFACE_INCLUDE_DIRECTORIES ${TALLYRA_OPENSSL_DIR}/include)
if(WIN32)
    target_link_libraries(OpenSSL::Crypto INTERFACE ws2_32 gdi32 crypt32 advapi32 user32 bcrypt)
endif()
add_library(OpenSSL::SSL STATIC IMPORTED)
set_target_properties(OpenSSL::SSL PROPERTIES
    IMPORTED_LOCATION ${TALLYRA_OPENSSL_DIR}/lib/libssl.a
    INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)

# libqrencode, static, for the QR codes the console shows; under the name the Linux build's
# pkg-config gives it.
if(NOT EXISTS ${TALLYRA_QRENCODE_DIR}/lib/libqrencode.a)
    message(FATAL_ERROR "No libqrencode in ${TALLYRA_QRENCODE_DIR}: run "
        "packaging/windows/build-qrencode.sh CACHE ${TALLYRA_QRENCODE_DIR}")
endif()
add_library(PkgConfig::QRENCODE STATIC IMPORTED)
set_target_properties(PkgConfig::QRENCODE PROPERTIES
    IMPORTED_LOCATION ${TALLYRA_QRENCODE_DIR}/lib/libqrencode.a
    INTERFACE_INCLUDE_DIRECTORIES ${TALLYRA_QRENCODE_DIR}/include)

# cpp-httplib as a header-only library, with its HTTPS through that OpenSSL; on Windows its
# sockets are Winsock's and its client reads the system's certificate store.
if(NOT EXISTS ${TALLYRA_HTTPLIB_DIR}/httplib.h)
    message(FATAL_ERROR "No httplib.h in ${TALLYRA_HTTPLIB_DIR}: run "
        "packaging/windows/fetch-httplib.sh ${TALLYRA_HTTPLIB_DIR}")
endif()
add_library(httplib::httplib INTERFACE IMPORTED)
set_target_properties(httplib::httplib PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${TALLYRA_HTTPLIB_DIR}
    INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(httplib::httplib INTERFACE OpenSSL::SSL)
if(WIN32)
    target_link_libraries(httplib::httplib INTERFACE ws2_32 crypt32)
endif()

add_subdirectory(server/text)
add_subdirectory(server/core)
add_subdirectory(server/pages)
add_subdirectory(server/db)
add_subdirectory(server/json)
add_subdirectory(server/service)
add_subdirectory(server/search)
add_subdirectory(server/journal)
add_subdirectory(server/session)
add_subdirectory(server/products)
add_subdirectory(server/contagem)
add_subdirectory(server/api)
add_subdirectory(server/console)
# The collector's pages for a phone's browser, which the service serves on Windows too.
add_subdirectory(server/coletor)
add_subdirectory(server/leitor)
add_subdirectory(server/app)

if(TALLYRA_BUILD_TESTS)
    enable_testing()
    # GoogleTest from its sources (libgtest-dev), built with this compiler.
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
    endif()

    add_library(tallyra_gtest_main STATIC tests/support/TestMain.cpp)
    target_link_libraries(tallyra_gtest_main PUBLIC GTest::gtest)

    # One CTest test per suite: under Wine every start of a program costs a second or so.
    function(tallyra_add_core_test name)
        cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
        list(TRANSFORM ARG_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tests/)
        add_executable(${name} ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} tallyra_gtest_main tallyra_options)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 300)
    endfunction()

    tallyra_add_core_test(test_text
        SOURCES server/text/CaseInsensitiveTest.cpp server/text/Base64Test.cpp
                server/text/NumbersTest.cpp
        LIBS tallyra_text)
    tallyra_add_core_test(test_service_host
        SOURCES server/service/PasswordHashTest.cpp server/service/TlsIdentityTest.cpp
                server/service/ServiceHostTest.cpp
        LIBS tallyra_service tallyra_text httplib::httplib OpenSSL::SSL OpenSSL::Crypto)
    tallyra_add_core_test(test_service
        SOURCES server/service/ParamSetTest.cpp server/service/LoginThrottleTest.cpp
                server/service/BrowserSessionsTest.cpp server/service/HostNamesTest.cpp
        LIBS tallyra_service)
    tallyra_add_core_test(test_error_table
        SOURCES server/api/ErrorTableTest.cpp
        LIBS tallyra_api tallyra_service)
    tallyra_add_core_test(test_pages
        SOURCES server/pages/GuidePagesTest.cpp
        LIBS tallyra_pages)
    tallyra_add_core_test(test_database_queue
        SOURCES server/session/DatabaseQueueTest.cpp
        LIBS tallyra_session tallyra_service)
    tallyra_add_core_test(test_search
        SOURCES server/search/SearchTermTest.cpp server/search/DescriptionCopyTest.cpp
        LIBS tallyra_search)
    tallyra_add_core_test(test_windows_service
        SOURCES server/app/WindowsServiceTest.cpp
        LIBS tallyra_server_config tallyra_service)
    tallyra_add_core_test(test_db_text
        SOURCES server/db/ConnectionParamsTest.cpp server/db/NamedParamsTest.cpp
                server/db/TextCodecTest.cpp server/db/ClientLibraryTest.cpp
                server/db/ClientSearchTest.cpp
        LIBS tallyra_db)
endif()
