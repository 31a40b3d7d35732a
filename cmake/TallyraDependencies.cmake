find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Firebird client (object-oriented API in firebird/Interface.h)
find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
find_library(FIREBIRD_CLIENT_LIBRARY NAMES fbclient REQUIRED)
add_library(Firebird::Client UNKNOWN IMPORTED)
set_target_properties(Firebird::Client PROPERTIES
    IMPORTED_LOCATION ${FIREBIRD_CLIENT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${FIREBIRD_INCLUDE_DIR})

find_package(httplib QUIET)
if(NOT TARGET httplib::httplib)
    find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
    add_library(httplib::httplib INTERFACE IMPORTED)
    set_target_properties(httplib::httplib PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${HTTPLIB_INCLUDE_DIR})
endif()

find_package(OpenSSL REQUIRED)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Sql Test)
find_package(Qt6 QUIET COMPONENTS Multimedia MultimediaWidgets)
find_package(ZXing QUIET)
find_package(Qt6Keychain QUIET)

if(TALLYRA_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
