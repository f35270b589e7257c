# Installing the Linux program where a desktop program lives, and a Debian package of exactly that:
#   cmake --install build --prefix /usr      bin/, desktop entry, hicolor icons, AppStream metainfo, man page
#   cmake --build build --target package     build/kelvara-system_<version>+deb<release>_<arch>.deb
#
# One application id names the desktop entry, the metainfo, the icon and the profile folders, and is the program
# name GTK gives the window (X11 WM_CLASS, Wayland app id), so docks group the window with its launcher.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)

# The names come from cmake/Identity.cmake: the desktop entry and the metainfo are made from host/linux/app.*.in.
set(KELVARA_PACKAGE_MAINTAINER "${KELVARA_PUBLISHER} <${KELVARA_PACKAGES_ADDRESS}>" CACHE STRING
  "Maintainer of the Debian package, as \"Name <address>\"")
set(kelvara_linux_dir ${CMAKE_CURRENT_SOURCE_DIR}/host/linux)
set(kelvara_linux_out ${CMAKE_CURRENT_BINARY_DIR}/linux)
set(kelvara_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KELVARA_PROGRAM_NAME})
configure_file(${kelvara_linux_dir}/app.desktop.in ${kelvara_linux_out}/${KELVARA_APP_ID}.desktop @ONLY)

# Debian's hardening is the whole build's (cmake/Hardening.cmake); tests/package/ checks the installed program.

# ---- Which Debian the package is for ----
# A package built on Debian 13 depends on that release's libraries (libgtk-3-0t64, libstdc++6 >= 14) and cannot
# install on Debian 12, so its version and file name say the release it was built on, from this machine's
# os-release: 0.1.0+deb12, 0.1.0+deb13 (the form of Debian's own stable updates, such as +deb12u1; +deb13 sorts
# after +deb12).
# Elsewhere than on Debian the version is the project's alone.
set(kelvara_debian_release "")
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release kelvara_os_release REGEX "^(ID|VERSION_ID)=")
  if("ID=debian" IN_LIST kelvara_os_release)
    list(FILTER kelvara_os_release INCLUDE REGEX "^VERSION_ID=")
    string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+)\"?$" "\\1" kelvara_debian_release "${kelvara_os_release}")
  endif()
endif()
if(kelvara_debian_release MATCHES "^[0-9]+$")
  set(KELVARA_DEB_VERSION ${PROJECT_VERSION}+deb${kelvara_debian_release})
else()
  set(kelvara_debian_release "")
  set(KELVARA_DEB_VERSION ${PROJECT_VERSION})
endif()

# AppStream 1.0 (Debian 13) names the developer in <developer> and calls <developer_name> deprecated; AppStream 0.16
# (Debian 12) knows only <developer_name>. Each release's validator, strict, rejects the other's form, so the
# metainfo in host/linux/ is written for 1.0 and a package for Debian 12 gets the developer in the older form.
set(kelvara_metainfo ${kelvara_linux_out}/${KELVARA_APP_ID}.metainfo.xml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kelvara_linux_dir}/app.metainfo.xml.in)
file(READ ${kelvara_linux_dir}/app.metainfo.xml.in kelvara_metainfo_text)
if(kelvara_debian_release AND kelvara_debian_release LESS 13)
  string(REGEX REPLACE "<developer id=\"[^\"]*\">[ \n]*<name>([^<]*)</name>[ \n]*</developer>"
    "<developer_name>\\1</developer_name>" kelvara_metainfo_old "${kelvara_metainfo_text}")
  if(kelvara_metainfo_old STREQUAL kelvara_metainfo_text)
    message(FATAL_ERROR "app.metainfo.xml.in: no <developer id=...><name>...</name></developer> to write for AppStream 0.16")
  endif()
  set(kelvara_metainfo_text "${kelvara_metainfo_old}")
endif()
file(CONFIGURE OUTPUT ${kelvara_metainfo} CONTENT "${kelvara_metainfo_text}" @ONLY)

# Debian wants the man page (named for the program) and the changelog compressed, always to the same bytes.
configure_file(${kelvara_linux_dir}/changelog.in ${kelvara_linux_out}/changelog @ONLY)
set(kelvara_compressed)
foreach(pair IN ITEMS "${kelvara_linux_dir}/kelvara-system.1|${KELVARA_PROGRAM_NAME}.1"
    "${kelvara_linux_out}/changelog|changelog")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${kelvara_linux_out}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${kelvara_linux_out}/${name}.gz
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gzip.cmake
    VERBATIM)
  list(APPEND kelvara_compressed ${kelvara_linux_out}/${name}.gz)
endforeach()
add_custom_target(kelvara-linux-docs ALL DEPENDS ${kelvara_compressed})

install(TARGETS kelvara-system RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compiler's notes, as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${KELVARA_PROGRAM_NAME}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${kelvara_linux_out}/${KELVARA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${kelvara_metainfo} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
# Every size the artwork comes in, each under the application id.
foreach(icon IN ITEMS 32x32:32x32.png 128x128:128x128.png 256x256:128x128@2x.png)
  string(REPLACE ":" ";" icon ${icon})
  list(GET icon 0 size)
  list(GET icon 1 file)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/host/icons/${file}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}/apps RENAME ${KELVARA_APP_ID}.png)
endforeach()
install(FILES ${kelvara_linux_out}/${KELVARA_PROGRAM_NAME}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${kelvara_linux_dir}/copyright ${kelvara_linux_out}/changelog.gz DESTINATION ${kelvara_doc_dir})
install(FILES ${kelvara_linux_dir}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${KELVARA_PROGRAM_NAME})

# ---- The Debian package ----
find_program(DPKG_EXECUTABLE dpkg)
if(DPKG_EXECUTABLE)
  execute_process(COMMAND ${DPKG_EXECUTABLE} --print-architecture
    OUTPUT_VARIABLE kelvara_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
else()
  set(kelvara_deb_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()
# The package's file name in the build folder; tools read it from the cache (tools/dev package prints it).
set(KELVARA_DEB_NAME ${KELVARA_PROGRAM_NAME}_${KELVARA_DEB_VERSION}_${kelvara_deb_arch}.deb CACHE INTERNAL
  "The Debian package's file name in the build folder")
# Dependencies come from the binary (dpkg-shlibdeps), plus the GStreamer plugins WebKit's media player loads by
# name for the clips: the pipeline (base), MP4 demuxing (good), H.264 parsing (bad) and decoding (libav);
# WebKit itself only recommends the last two.
# The icon cache, the desktop database and the AppStream cache are refreshed by those packages' own dpkg
# triggers, so the package needs no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KELVARA_PROGRAM_NAME})
set(CPACK_PACKAGE_VENDOR ${KELVARA_PUBLISHER})
set(CPACK_PACKAGE_VERSION ${KELVARA_DEB_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KELVARA_SUMMARY}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${KELVARA_DISPLAY_NAME} leads through nine full-screen steps: turning pointer
acceleration off, calibrating the pointer speed, a grip with the forearm
resting, the Exist and Auto-Exist techniques on moving squares, and a timed
target-clicking game of up to 22 minutes that leads into a state of flow.
It keeps no settings and needs no network connection.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME ${KELVARA_DEB_NAME})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kelvara_deb_arch})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVARA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Every staged file dated SOURCE_DATE_EPOCH, when it is set (tools/dev release), so the package is the same
# bytes on every build.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/clamp-times.cmake)
include(CPack)

# Contents, Debian's checkers, and (as root) the installed program started from its launcher and removed
# again (tests/package/, cmake/NodeTests.cmake). The package installed on the machine is what they share: one
# run at a time, in this run (the lock) and in any other build folder on the machine (flock).
if(BUILD_TESTING)
  add_test(NAME package-build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target package)
  set_tests_properties(package-build PROPERTIES FIXTURES_SETUP deb LABELS package TIMEOUT 900)
  include(cmake/NodeTests.cmake)
  find_program(FLOCK_EXECUTABLE flock REQUIRED)
  kelvara_add_node_tests(package LABEL package TIMEOUT 1200
    LAUNCHER ${FLOCK_EXECUTABLE} /tmp/kelvara-package-test.lock
    ENVIRONMENT KELVARA_DEB=${CMAKE_BINARY_DIR}/${KELVARA_DEB_NAME} KELVARA_LINK_MAP=${KELVARA_LINK_MAP}
    PROPERTIES FIXTURES_REQUIRED deb RESOURCE_LOCK kelvara-installed-package)
endif()
