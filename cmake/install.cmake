# What `cmake --install` puts where, and the packages `cpack` makes from it: a .tar.gz and a .deb
# on Linux, a .zip of TwinScan.exe with its README and licence for Windows. Two builds of one
# commit give byte-identical packages: file times come from SOURCE_DATE_EPOCH, which defaults to
# the time of the last commit.
include(GNUInstallDirs)

if(WIN32)
    # One folder to unpack anywhere: the program beside its documents.
    install(TARGETS twinscan RUNTIME DESTINATION .)
    install(FILES README.md LICENSE DESTINATION .)
else()
    install(TARGETS twinscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The manual page gzipped, as Debian's tools expect; -n keeps the name and time out of it.
    set(twinscan_manual_page ${CMAKE_CURRENT_BINARY_DIR}/twinscan.1.gz)
    add_custom_command(OUTPUT ${twinscan_manual_page}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/doc/twinscan.1 -DOUTPUT=${twinscan_manual_page}
                -P ${PROJECT_SOURCE_DIR}/cmake/gzip_reproducibly.cmake
        DEPENDS ${PROJECT_SOURCE_DIR}/doc/twinscan.1 ${PROJECT_SOURCE_DIR}/cmake/gzip_reproducibly.cmake
        VERBATIM)
    add_custom_target(twinscan_manual_page ALL DEPENDS ${twinscan_manual_page})
    install(FILES ${twinscan_manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # The licence in Debian's machine-readable form, which holds the MIT text.
    install(FILES README.md doc/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/twinscan)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/twinscan)
endif()

# File times in the packages: the last commit's, unless SOURCE_DATE_EPOCH says otherwise.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(TWINSCAN_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE TWINSCAN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(TWINSCAN_SOURCE_DATE_EPOCH STREQUAL "")
    message(STATUS "TwinScan: no commit to take package file times from; set SOURCE_DATE_EPOCH for reproducible packages")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake
    @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake)

if(NOT WIN32)
    # Debian's changelog of this native package, one entry for the release, dated by the commit.
    string(TIMESTAMP twinscan_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    if(NOT TWINSCAN_SOURCE_DATE_EPOCH STREQUAL "")
        set(ENV{SOURCE_DATE_EPOCH} ${TWINSCAN_SOURCE_DATE_EPOCH})
        string(TIMESTAMP twinscan_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
        unset(ENV{SOURCE_DATE_EPOCH})
    endif()
    set(TWINSCAN_PACKAGE_MAINTAINER "The TwinScan developers <maintainers@twinscan.invalid>"
        CACHE STRING "The Maintainer field of the .deb")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/changelog
        "twinscan (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
        "  * Release ${PROJECT_VERSION}.\n\n"
        " -- ${TWINSCAN_PACKAGE_MAINTAINER}  ${twinscan_changelog_date}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_BINARY_DIR}/changelog
        -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/changelog.gz -P ${PROJECT_SOURCE_DIR}/cmake/gzip_reproducibly.cmake)
endif()

set(CPACK_PACKAGE_NAME twinscan)
set(CPACK_PACKAGE_VENDOR "The TwinScan developers")
# A synopsis under 80 characters, as Debian's control file wants it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list ELF global functions whose twin, the name followed by 32, is there")
set(CPACK_PACKAGE_DESCRIPTION "TwinScan reads one ELF file of either class and byte order and lists every global \
function N whose twin, N followed by 32, is also a global function in that file, letter case ignored.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
else()
    set(CPACK_GENERATOR TGZ DEB)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TWINSCAN_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "TwinScan reads one ELF file (firmware or a program, 32- or 64-bit, either
byte order) and lists every global function N whose twin N32 is also a
global function in that file, letter case ignored as the locale has it.")
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # The libraries the tool links against, as dpkg-shlibdeps finds them (Debian: dpkg-dev).
    find_program(TWINSCAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(TWINSCAN_DPKG_SHLIBDEPS)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    else()
        message(STATUS "TwinScan: dpkg-shlibdeps not found; the .deb names its dependencies by hand")
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
    endif()
endif()
include(CPack)
