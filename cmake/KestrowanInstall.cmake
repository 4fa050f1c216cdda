# What `cmake --install` lays out and `cpack -G DEB` packages, relative to the
# prefix (the package's is /usr):
#   bin/                      the programs (kw_programs)
#   share/man/man<N>/         every man/*.<N>, compressed as Debian wants it
#   share/doc/kestrowan/      the README, the sample rules file, the copyright
#                             file and the changelog
#   lib/systemd/system/       every unit in packaging/systemd/
#   lib/sysusers.d/           the accounts of the units
#   etc/logrotate.d/kestrowan the rotation of KW.LOG, and etc/default/ the
#                             units' settings; /etc itself for the prefix
#                             /usr, as GNUInstallDirs places it
#   share/lintian/overrides/  the package's reasons for what lintian flags
# Files are found by name, so a new man page or unit needs no edit here.

foreach(program ${kw_programs})
  if(program MATCHES "^(kestrowa|upstat|kestrowa-.*)$")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND kw_installed_programs ${program})
  endif()
endforeach()
# A stripped install (the package's) drops what dh_strip drops as well: the
# compiler's .comment and the .note section.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${kw_installed_programs})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"strip failed on \${program}\")
      endif()
    endforeach()
  endif()")

# Compressed at the highest level, without the name and time of the input,
# so the same page always gives the same bytes.
find_program(KW_GZIP gzip REQUIRED)
function(kw_gzip input output)
  add_custom_command(OUTPUT ${output}
                     COMMAND sh -c "exec \"$0\" -9 -n -c < \"$1\" > \"$2\"" ${KW_GZIP} ${input} ${output}
                     DEPENDS ${input} VERBATIM)
endfunction()

set(kw_packaging_dir ${CMAKE_BINARY_DIR}/packaging)
set(kw_packaging_outputs)
file(MAKE_DIRECTORY ${kw_packaging_dir}/man)

file(GLOB kw_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[1-9])
foreach(page ${kw_man_pages})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\.([1-9])$" "\\1" section ${name})
  kw_gzip(${page} ${kw_packaging_dir}/man/${name}.gz)
  list(APPEND kw_packaging_outputs ${kw_packaging_dir}/man/${name}.gz)
  install(FILES ${kw_packaging_dir}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

set(KW_PACKAGE_MAINTAINER "Kestrowan maintainers <maintainers@kestrowan.example>"
    CACHE STRING "The Debian package's maintainer, a name and a mail address")

# The changelog's newest entry is this version: a new version in project()
# needs its entry first.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog.in kw_changelog_top LIMIT_COUNT 1)
if(NOT kw_changelog_top MATCHES "^kestrowan \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog.in begins with \"${kw_changelog_top}\", not with an "
                      "entry for version ${PROJECT_VERSION}: add one")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${kw_packaging_dir}/changelog @ONLY)
# A native package (no Debian revision) has one changelog, changelog.gz.
kw_gzip(${kw_packaging_dir}/changelog ${kw_packaging_dir}/changelog.gz)
list(APPEND kw_packaging_outputs ${kw_packaging_dir}/changelog.gz)

# Without the static link the door, UPSTAT and the report hold no part of the
# C library, and the copyright file does not say they do.
file(READ ${CMAKE_SOURCE_DIR}/packaging/copyright kw_copyright)
if(NOT kw_static_programs)
  string(REGEX REPLACE "Files: usr/bin/kestrowa usr/bin/upstat usr/bin/kestrowa-report\n([^\n]+\n)+\n" "" kw_copyright
                       "${kw_copyright}")
endif()
file(GENERATE OUTPUT ${kw_packaging_dir}/copyright CONTENT "${kw_copyright}")

add_custom_target(kw_packaging_files ALL DEPENDS ${kw_packaging_outputs})

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/samples/KWCONFIG.TXT
              ${kw_packaging_dir}/copyright ${kw_packaging_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# packaging/systemd/ holds the units, and beside them what they need:
# NAME.default, the settings a unit reads, as etc/default/NAME; and
# NAME.sysusers, the account a unit runs as, as lib/sysusers.d/NAME.conf.
set(kw_systemd_dir ${CMAKE_SOURCE_DIR}/packaging/systemd)
file(GLOB kw_units CONFIGURE_DEPENDS ${kw_systemd_dir}/*.service ${kw_systemd_dir}/*.socket
     ${kw_systemd_dir}/*.timer ${kw_systemd_dir}/*.path)
install(FILES ${kw_units} DESTINATION lib/systemd/system)
file(GLOB kw_sysusers_files CONFIGURE_DEPENDS ${kw_systemd_dir}/*.sysusers)
set(kw_sysusers)
foreach(file ${kw_sysusers_files})
  get_filename_component(name ${file} NAME_WLE)
  install(FILES ${file} DESTINATION lib/sysusers.d RENAME ${name}.conf)
  list(APPEND kw_sysusers ${name}.conf)
endforeach()

# Files for etc/ (source, then the path under etc/), each a configuration
# file of the package that dpkg keeps as the SysOp edited it.
set(kw_etc_sources ${CMAKE_SOURCE_DIR}/packaging/logrotate/kestrowan)
set(kw_etc_paths logrotate.d/kestrowan)
file(GLOB kw_defaults CONFIGURE_DEPENDS ${kw_systemd_dir}/*.default)
foreach(file ${kw_defaults})
  get_filename_component(name ${file} NAME_WLE)
  list(APPEND kw_etc_sources ${file})
  list(APPEND kw_etc_paths default/${name})
endforeach()
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(kw_sysconfdir /etc)
  else()
    set(kw_sysconfdir \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  set(kw_etc_sources \"${kw_etc_sources}\")
  set(kw_etc_paths \"${kw_etc_paths}\")
  foreach(source path IN ZIP_LISTS kw_etc_sources kw_etc_paths)
    get_filename_component(directory \"\${kw_sysconfdir}/\${path}\" DIRECTORY)
    get_filename_component(name \"\${path}\" NAME)
    file(INSTALL DESTINATION \"\${directory}\" TYPE FILE RENAME \"\${name}\" FILES \"\${source}\")
  endforeach()")

# The package's word on what lintian finds in the static link: a static PIE
# lintian takes for a shared library without dependencies, a plain static
# program (no static PIE at hand) for what it is.
if(kw_static_programs)
  file(READ ${CMAKE_SOURCE_DIR}/packaging/lintian/kestrowan kw_overrides)
  if(NOT kw_static_pie)
    string(REPLACE "shared-library-lacks-prerequisites" "statically-linked-binary" kw_overrides
                   "${kw_overrides}")
  endif()
  file(GENERATE OUTPUT ${kw_packaging_dir}/lintian-overrides CONTENT "${kw_overrides}")
  install(FILES ${kw_packaging_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME kestrowan)
endif()

set(kw_conffiles)
foreach(path ${kw_etc_paths})
  string(APPEND kw_conffiles "/etc/${path}\n")
endforeach()
file(WRITE ${kw_packaging_dir}/conffiles "${kw_conffiles}")
set(kw_control_files ${kw_packaging_dir}/conffiles)

# The maintainer scripts create the units' accounts, tell systemd of the
# units and stop them on removal (each call of a per-connection template
# too); they enable nothing.
set(kw_units_to_stop)
foreach(unit ${kw_units})
  get_filename_component(unit ${unit} NAME)
  string(REPLACE "@." "@*." unit ${unit})
  string(APPEND kw_units_to_stop " '${unit}'")
endforeach()
string(JOIN " " kw_sysusers ${kw_sysusers})
if(kw_units_to_stop)
  string(STRIP "${kw_units_to_stop}" kw_units_to_stop)
  foreach(script postinst prerm postrm)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/deb/${script}.in ${kw_packaging_dir}/${script} @ONLY)
    list(APPEND kw_control_files ${kw_packaging_dir}/${script})
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrowan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrowan")
set(CPACK_PACKAGE_CONTACT "${KW_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "points-and-access manager door for MBBS bulletin boards")
# One line of the control file each, within 80 columns with its leading space.
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrowan is a door for multi-node MBBS bulletin boards. For each caller it\n"
    "works out file system points from the activity counters in MBBS's user file,\n"
    "the SysOp's weights and the administrators' bonus points, grants or withdraws\n"
    "download and open access, sets the time limits and writes the user record\n"
    "back, byte for byte in MBBS's DOS formats. The package holds the door\n"
    "(kestrowa), the upload statistics utility (upstat), the SysOp's helpers,\n"
    "systemd units for the telnet front end and the nightly board report, and a\n"
    "logrotate file for the door's activity log.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kw_control_files})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
