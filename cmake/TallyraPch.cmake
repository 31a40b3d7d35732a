# Qt's headers are most of what a widget source costs to compile. One precompiled header of the
# Qt Widgets headers, made once, is read by every library that links Qt Widgets instead of each
# source parsing them again. Applied to the targets as they are found, so a library added or
# renamed later gets it too.
add_library(tallyra_qt_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/qt_pch.cpp)
target_link_libraries(tallyra_qt_pch PRIVATE Qt6::Widgets tallyra_options)
target_precompile_headers(tallyra_qt_pch PRIVATE <QtWidgets/QtWidgets>)

function(tallyra_precompile_qt_in dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(t STREQUAL "tallyra_qt_pch" OR NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|SHARED_LIBRARY)$")
            continue()
        endif()
        get_target_property(libs ${t} LINK_LIBRARIES)
        if(libs AND "Qt6::Widgets" IN_LIST libs)
            target_precompile_headers(${t} REUSE_FROM tallyra_qt_pch)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        tallyra_precompile_qt_in("${sub}")
    endforeach()
endfunction()
