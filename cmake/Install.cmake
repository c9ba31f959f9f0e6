# Ordalis as an installed Linux program (GNUInstallDirs layout) and its Debian package, which
# scripts/package.sh builds with CPack. Included at the end of the top-level CMakeLists.txt,
# once every target exists.
include(GNUInstallDirs)

# The reverse-DNS id of the desktop entry, the icon and the AppStream metadata.
set(ORDALIS_APP_ID "example.brevant.Ordalis")
option(ORDALIS_INSTALL_DEBIAN_DOCS
    "Install the Debian changelog and lintian overrides (for the Debian package)" OFF)

# Facts the program tells about itself: the folder it is installed into (an installed copy keeps
# each user's files in that user's XDG folders, not beside the executable) and the date of the
# manufacturer registries it carries (scripts/make_manufacturers.py records it).
set(_ordalis_registry_date_file ${CMAKE_SOURCE_DIR}/res/manufacturers.date)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${_ordalis_registry_date_file})
set(ORDALIS_REGISTRY_DATE "unknown")
if(EXISTS ${_ordalis_registry_date_file})
    file(STRINGS ${_ordalis_registry_date_file} _ordalis_registry_date LIMIT_COUNT 1
        REGEX "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    if(_ordalis_registry_date)
        set(ORDALIS_REGISTRY_DATE ${_ordalis_registry_date})
    endif()
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/ProgramFacts.h @ONLY CONTENT [[
#pragma once

// Written by cmake/Install.cmake.
namespace ordalis::build {
// The folder that `cmake --install` puts the executable into.
inline constexpr const char kInstalledProgramFolder[] = "@CMAKE_INSTALL_FULL_BINDIR@";
// The date (YYYY-MM-DD) of the IEEE registries the manufacturer list was made from.
inline constexpr const char kManufacturerRegistryDate[] = "@ORDALIS_REGISTRY_DATE@";
}  // namespace ordalis::build
]])

# Files made at build time: the manual page and the Debian changelog compressed as Debian
# wants them (gzip -9, no name or time stamp inside), the metadata with the build's values.
set(_ordalis_packaging ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_ordalis_packaging})
find_program(ORDALIS_GZIP gzip REQUIRED)
set(_ordalis_compressed)
foreach(_ordalis_doc ordalis.1 ordalis-compare.1 ordalis-watch.1 changelog.Debian)
    add_custom_command(OUTPUT ${_ordalis_packaging}/${_ordalis_doc}.gz
        COMMAND ${ORDALIS_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/${_ordalis_doc}
                > ${_ordalis_packaging}/${_ordalis_doc}.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${_ordalis_doc}
        VERBATIM)
    list(APPEND _ordalis_compressed ${_ordalis_packaging}/${_ordalis_doc}.gz)
endforeach()
add_custom_target(ordalis_packaging_files ALL DEPENDS ${_ordalis_compressed})
configure_file(${CMAKE_SOURCE_DIR}/packaging/${ORDALIS_APP_ID}.metainfo.xml.in
    ${_ordalis_packaging}/${ORDALIS_APP_ID}.metainfo.xml @ONLY)

install(TARGETS ordalis ordalis-compare ordalis-watch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/${ORDALIS_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES res/art/window-icon.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${ORDALIS_APP_ID}.svg)
install(FILES ${_ordalis_packaging}/${ORDALIS_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The Help links look for the guide in ../share/doc/ordalis/guide beside the executable.
install(DIRECTORY res/guide/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ordalis/guide)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ordalis)
install(FILES ${_ordalis_packaging}/ordalis.1.gz ${_ordalis_packaging}/ordalis-compare.1.gz
    ${_ordalis_packaging}/ordalis-watch.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The watch's service (disabled until enabled) and its one configuration file: in /lib and
# /etc for the system's prefix /usr, where Debian keeps them.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_ordalis_unit_folder /lib/systemd/system)
else()
    set(_ordalis_unit_folder ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
install(FILES packaging/ordalis-watch.service DESTINATION ${_ordalis_unit_folder})
install(FILES packaging/ordalis-watch.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR})
if(ORDALIS_INSTALL_DEBIAN_DOCS)
    install(FILES ${_ordalis_packaging}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ordalis)
    install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ordalis)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ordalis)
set(CPACK_PACKAGE_VENDOR Brevant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brevant <support@brevant.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LAN device scanner: MAC address, manufacturer and name")
set(CPACK_PACKAGE_DESCRIPTION
    "Ordalis finds the devices on an IPv4 network and reports, for each live
address, its MAC address, the manufacturer of its network adapter and its host
name. Each scan is stored in an SQLite database of its own; reports come out
as HTML, CSV, XML, JSON or SQLite.

Started without arguments it opens a desktop window (Qt 6) whose row menu
starts ping, traceroute, remote desktop, SSH or a Wake-on-LAN packet; with
arguments it scans from the command line. The package gives the program the
raw-socket capability (CAP_NET_RAW), so that users scan without root.
ordalis-compare tells what changed between two stored scans: new, gone,
moved and renamed devices. ordalis-watch scans on a schedule and tells when
devices come, go or change, with a systemd service that is disabled until
enabled.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The watch's unit and configuration have absolute destinations (/lib, /etc): staged, not
# installed on the packaging machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brevant <support@brevant.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORDALIS_PRODUCT_URL})
# The libraries come from dpkg-shlibdeps; setcap is what the postinst runs; sensible-browser
# is the opener tried when xdg-open cannot open an address.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, sensible-utils")
# What the window's row menu starts, and the desktop's URL opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "iputils-ping, traceroute, xdg-utils, samba-common-bin, xterm | x-terminal-emulator")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "freerdp2-x11, tnftp | ftp, openssh-client, inetutils-telnet | telnet, putty")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst
    ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
