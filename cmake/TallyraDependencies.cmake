find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Firebird client: the headers of its object-oriented API (firebird/Interface.h); the library
# (libfbclient.so.2, fbclient.dll) is loaded at run time.
find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
add_library(Firebird::Headers INTERFACE IMPORTED)
set_target_properties(Firebird::Headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${FIREBIRD_INCLUDE_DIR})

# Debian ships cpp-httplib as a compiled library; its pkg-config file carries the feature flags
# it was built with, which every user of the header must match.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
add_library(httplib::httplib ALIAS PkgConfig::HTTPLIB)

find_package(OpenSSL REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET GLOBAL libqrencode)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Sql Test)
find_package(Qt6 QUIET COMPONENTS Multimedia MultimediaWidgets)
find_package(ZXing QUIET)
find_package(Qt6Keychain QUIET)

if(TALLYRA_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
