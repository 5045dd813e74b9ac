# What `cmake --install` puts where, and the packages `cpack` makes from it: a .tar.gz and a .deb
# on Linux, a .zip of TwinScan.exe with its README and licence for Windows.
include(GNUInstallDirs)

if(WIN32)
    # One folder to unpack anywhere: the program beside its documents.
    install(TARGETS twinscan RUNTIME DESTINATION .)
    install(FILES README.md LICENSE DESTINATION .)
else()
    install(TARGETS twinscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES doc/twinscan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/twinscan)
endif()

set(CPACK_PACKAGE_NAME twinscan)
set(CPACK_PACKAGE_VENDOR "The TwinScan developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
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
    set(TWINSCAN_PACKAGE_MAINTAINER "The TwinScan developers <maintainers@twinscan.invalid>"
        CACHE STRING "The Maintainer field of the .deb")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TWINSCAN_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # The libraries the tool links against, as dpkg-shlibdeps finds them (Debian: dpkg-dev).
    find_program(TWINSCAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(TWINSCAN_DPKG_SHLIBDEPS)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    else()
        message(STATUS "TwinScan: dpkg-shlibdeps not found; the .deb names its dependencies by hand")
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
    endif()
endif()
include(CPack)
