# Installation and Debian packages.
#
# cmake --install lays out a complete program folder under the prefix
# (default /opt/recolta): programs, libraries, language folders and the
# default settings files, which an existing file is never replaced by. The
# packages add the service: a system user, the data folder
# /var/lib/recolta (configuration, language folders, database, logs, status)
# and a systemd unit; the programs stay root-owned in the program folder.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/recolta CACHE PATH "Install prefix" FORCE)
endif()
# The packages always install into /opt/recolta, whatever the build's prefix.
set(RECOLTA_INSTALL_DIR /opt/recolta)
set(RECOLTA_DATA_DIR /var/lib/recolta CACHE PATH "The installed service's data folder")

if(NOT RECOLTA_WITH_UI)
  return()
endif()

# Programs and libraries, flat as in the build's program folder.
install(TARGETS recolta-host recolta-ctl Recolta platform Linkwell
        RUNTIME DESTINATION . COMPONENT engine
        LIBRARY DESTINATION . COMPONENT engine)
install(TARGETS Revue PlayCtrl dhplay NVPlayM4 ZRA_MP4Play
        RUNTIME DESTINATION . COMPONENT revue
        LIBRARY DESTINATION . COMPONENT revue)
# libplatform.so is shared by both packages: it goes with the engine and
# Revue's package depends on it (see below).
install(DIRECTORY resources/
        DESTINATION .
        COMPONENT engine
        FILES_MATCHING PATTERN "*/Backup/*.ini" PATTERN "*/Backup/*.png" PATTERN "*/Backup/*.bmp")

# Settings files: defaults for the packages' data folder, and in the program
# folder itself only where there is none yet.
foreach(file Drives.ini SysPara.ini)
  install(FILES resources/${file} DESTINATION defaults COMPONENT engine)
  install(CODE "
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\")
    if(EXISTS \"\${target}\")
      message(STATUS \"Kept: \${target}\")
    else()
      message(STATUS \"Installing: \${target}\")
      # file(INSTALL) puts DESTDIR in front itself.
      file(INSTALL \"${CMAKE_SOURCE_DIR}/resources/${file}\"
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}\"
           PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
    endif()" COMPONENT engine)
endforeach()
install(FILES packaging/Host.ini.example DESTINATION defaults RENAME Host.ini COMPONENT engine)

# Man pages written with their sections (synopsis, commands, options, files,
# examples) in packaging/man; the man page test holds them to each program's
# --help.
foreach(entry "recolta-host:engine" "recolta-ctl:engine" "Revue:revue")
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 component)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  configure_file(packaging/man/${program}.1.in ${page} @ONLY)
  # In the program folder for a plain install; where man finds them for the
  # packages (see the system files below).
  install(FILES ${page} DESTINATION share/man/man1 COMPONENT manual)
  install(FILES ${page} DESTINATION /usr/share/man/man1 COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
if(BUILD_TESTING AND RECOLTA_WITH_UI)
  add_test(NAME man_pages_test
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                   ${CMAKE_SOURCE_DIR}/packaging/man_pages_test.sh ${RECOLTA_PROGRAM_FOLDER}
                   ${CMAKE_BINARY_DIR}/man)
  set_tests_properties(man_pages_test PROPERTIES LABELS package TIMEOUT 60)
endif()

# The service, and recolta-ctl on the data folder for the PATH.
configure_file(packaging/recolta-host.service.in ${CMAKE_BINARY_DIR}/packaging/recolta-host.service
               @ONLY)
configure_file(packaging/recolta-ctl.in ${CMAKE_BINARY_DIR}/packaging/recolta-ctl @ONLY)
foreach(script postinst prerm postrm)
  configure_file(packaging/${script}.in ${CMAKE_BINARY_DIR}/packaging/engine/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()

# The files outside the program folder belong to the packages only: a plain
# cmake --install (of every component) never writes below /lib or /usr; the
# packages' component installs do.
install(FILES ${CMAKE_BINARY_DIR}/packaging/recolta-host.service
        DESTINATION /lib/systemd/system COMPONENT engine EXCLUDE_FROM_ALL)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/recolta-ctl DESTINATION /usr/bin
        COMPONENT engine EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME recolta)
set(CPACK_PACKAGE_VENDOR "Recolta")
set(CPACK_PACKAGE_CONTACT "Recolta maintainers <recolta@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Backup of video recorders to local disks")
set(CPACK_PACKAGING_INSTALL_PREFIX ${RECOLTA_INSTALL_DIR})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL engine revue)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found beside the programs ($ORIGIN).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_ENGINE_PACKAGE_NAME recolta)
set(CPACK_DEBIAN_ENGINE_DESCRIPTION
    "Backup of video recorders to local disks\n The engine in a headless host, run as the systemd service recolta-host, with\n recolta-ctl to configure it and to see what it is doing.")
set(CPACK_DEBIAN_ENGINE_PACKAGE_DEPENDS "adduser, util-linux")
set(CPACK_DEBIAN_ENGINE_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/engine/postinst ${CMAKE_BINARY_DIR}/packaging/engine/prerm
    ${CMAKE_BINARY_DIR}/packaging/engine/postrm)
set(CPACK_DEBIAN_ENGINE_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_REVUE_PACKAGE_NAME recolta-revue)
set(CPACK_DEBIAN_REVUE_DESCRIPTION
    "Playback of the recordings the Recolta engine backed up\n Revue finds the backed-up recordings by drive, day, recorder, channel and\n record type, and plays them with its player libraries.")
set(CPACK_DEBIAN_REVUE_PACKAGE_DEPENDS "recolta (= ${PROJECT_VERSION})")
include(CPack)

# The packages built, unpacked into a scratch root and checked.
if(BUILD_TESTING AND NOT RECOLTA_SANITIZE STREQUAL "thread")
  add_test(NAME packages COMMAND ${CMAKE_SOURCE_DIR}/packaging/check_packages.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(packages PROPERTIES LABELS package TIMEOUT 600 RUN_SERIAL TRUE)
endif()
# The recolta-ctl wrapper hands root's secret files to the tool it runs as
# the service's user.
if(BUILD_TESTING)
  add_test(NAME ctl_wrapper_test COMMAND ${CMAKE_SOURCE_DIR}/packaging/ctl_wrapper_test.sh
                                         ${CMAKE_SOURCE_DIR}/packaging/recolta-ctl.in)
  set_tests_properties(ctl_wrapper_test PROPERTIES LABELS package TIMEOUT 60 SKIP_REGULAR_EXPRESSION "skipped:")
endif()
