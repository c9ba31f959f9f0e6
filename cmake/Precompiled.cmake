# Precompiled headers: the heavy headers that nearly every file of a group includes, parsed
# once per group instead of once per file. A target whose compile flags equal its group's
# host reuses the host's header (REUSE_FROM); -Winvalid-pch with -Werror turns a header that
# the compiler had to refuse into a build error instead of a silent slowdown.
#
# GCC 12 loses the system-header mark of headers restored from a precompiled header, so its
# -Warray-bounds, -Wstringop-overflow and -Wstringop-overread then fire falsely inside the
# standard library's std::string (GCC 13 does not): targets with one build without them. So
# that the product keeps them where they are sharp, at -O2 in the plain (package) tree, product
# code is precompiled only in the sanitizer trees (-O1); test code everywhere.
# CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without any (the fuzz tree does: its libraries and
# harness differ in instrumentation).
set(ORDALIS_PCH_PRODUCT OFF)
if(ORDALIS_SANITIZE)
    set(ORDALIS_PCH_PRODUCT ON)
endif()

# The standard library, for the core libraries, the programs and the benchmarks.
set(ORDALIS_PCH_STANDARD
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio>
    <cstdlib> <cstring> <filesystem> <functional> <map> <memory> <mutex> <optional> <set>
    <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)

# GoogleTest and GoogleMock, for every test executable.
set(ORDALIS_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)

# The Qt classes that most of the window's files use.
set(ORDALIS_PCH_QT
    <QApplication> <QClipboard> <QColor> <QDialog> <QFileDialog> <QHeaderView> <QKeyEvent>
    <QLabel> <QLineEdit> <QMenu> <QMessageBox> <QMouseEvent> <QPainter> <QPixmap> <QPushButton>
    <QString> <QStringList> <QTimer> <QUrl> <QVBoxLayout> <QWidget>)

function(_ordalis_pch_flags target)
    target_compile_options(${target} PRIVATE -Winvalid-pch)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
            -Wno-stringop-overread)
    endif()
endfunction()

# Gives HOST its own precompiled header of the named lists' headers. PRODUCT as the first list
# marks product code (see above).
function(ordalis_pch_host host)
    set(_lists ${ARGN})
    if("PRODUCT" IN_LIST _lists)
        if(NOT ORDALIS_PCH_PRODUCT)
            return()
        endif()
        list(REMOVE_ITEM _lists PRODUCT)
    endif()
    set(_headers)
    foreach(_list IN LISTS _lists)
        list(APPEND _headers ${${_list}})
    endforeach()
    target_precompile_headers(${host} PRIVATE ${_headers})
    _ordalis_pch_flags(${host})
endfunction()

# TARGET reuses HOST's precompiled header, if HOST has one; both must be compiled with the same
# flags.
function(ordalis_pch_reuse target host)
    get_target_property(_host_headers ${host} PRECOMPILE_HEADERS)
    if(NOT _host_headers)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
    _ordalis_pch_flags(${target})
endfunction()
