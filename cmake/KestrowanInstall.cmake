# What `cmake --install` lays out and `cpack -G DEB` packages: the programs in
# bin/, their man pages, the README and the sample rules file in share/doc.
foreach(program ${kw_programs})
  if(program MATCHES "^(kestrowa|upstat|kestrowa-.*)$")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

file(GLOB kw_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
install(FILES ${kw_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/samples/KWCONFIG.TXT
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrowan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrowan")
set(CPACK_PACKAGE_CONTACT "Kestrowan developers <kestrowan@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "points-and-access manager door for MBBS bulletin boards")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrowan is a door for multi-node MBBS bulletin boards. For each caller it works out file\n"
    "system points from the activity counters in MBBS's user file, the SysOp's weights and the\n"
    "administrators' bonus points, grants or withdraws download and open access, sets the time\n"
    "limits and writes the user record back, byte for byte in MBBS's DOS formats. The package\n"
    "holds the door (kestrowa), the upload statistics utility (upstat) and the SysOp's helpers.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
