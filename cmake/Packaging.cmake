# Installing Skymont as a desktop program and packing it into a Debian package.
#
#   cmake --install build --prefix /usr            the programs, desktop entry, icons, manual pages
#   cd build && cpack -G DEB                       build/skymont_<version>_<arch>.deb
#
# Included from the top-level build file after the front ends, so that their targets exist here.
include(GNUInstallDirs)

set(SKYMONT_DATA_DIR ${CMAKE_SOURCE_DIR}/data)
set(SKYMONT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# Programs.
set(SKYMONT_PROGRAMS skymont-cli skymont-sim)
if(TARGET skymont)
  list(PREPEND SKYMONT_PROGRAMS skymont)
endif()
install(TARGETS ${SKYMONT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The sample files the README and the manual pages refer to.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/skymont/samples)

# Desktop entry, AppStream metainfo and the application icon (the window is optional).
set(SKYMONT_APPSTREAM_ID com.uvqwkhdvt.Skymont)
set(SKYMONT_ICON_SIZES 16 22 24 32 48 64 128 256)
if(TARGET skymont)
  install(FILES ${SKYMONT_DATA_DIR}/skymont.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  string(TIMESTAMP SKYMONT_RELEASE_DATE "%Y-%m-%d" UTC) # honours SOURCE_DATE_EPOCH
  configure_file(${SKYMONT_DATA_DIR}/skymont.metainfo.xml.in
                 ${SKYMONT_GENERATED_DIR}/${SKYMONT_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${SKYMONT_GENERATED_DIR}/${SKYMONT_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  install(FILES ${SKYMONT_DATA_DIR}/skymont.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The fixed sizes are drawn from the SVG at build time.
  find_program(RSVG_CONVERT rsvg-convert)
  if(RSVG_CONVERT)
    set(icons)
    foreach(size ${SKYMONT_ICON_SIZES})
      set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/skymont.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${SKYMONT_DATA_DIR}/skymont.svg
        DEPENDS ${SKYMONT_DATA_DIR}/skymont.svg
        COMMENT "Drawing the ${size}x${size} icon")
      list(APPEND icons ${png})
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(skymont-icons ALL DEPENDS ${icons})
  else()
    message(WARNING "rsvg-convert (Debian package librsvg2-bin) not found: only the SVG icon is installed")
  endif()
endif()

# Manual pages, made from the programs' own --help and --version so that they never drift from them.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  set(pages)
  foreach(program skymont-cli skymont-sim)
    if(program STREQUAL "skymont-cli")
      set(name "upload firmware and satellite libraries to a satellite antenna's control unit")
      set(include ${SKYMONT_DATA_DIR}/serial-access.h2m)
    else()
      set(name "simulated satellite antenna control unit on a pseudo-terminal")
      set(include ${SKYMONT_DATA_DIR}/simulator.h2m)
    endif()
    set(page ${man_dir}/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${HELP2MAN} --no-info --section=1 --name=${name} --include=${include}
              --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${program} ${include}
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(skymont-man ALL DEPENDS ${pages})
else()
  message(WARNING "help2man or gzip not found: no manual pages are made")
endif()

# The window's manual page is written by hand (it has no --help to make one from).
if(TARGET skymont AND GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/skymont.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${SKYMONT_DATA_DIR}/skymont.1 ${CMAKE_BINARY_DIR}/man/skymont.1
    COMMAND ${GZIP} -9nf ${CMAKE_BINARY_DIR}/man/skymont.1
    DEPENDS ${SKYMONT_DATA_DIR}/skymont.1
    VERBATIM)
  add_custom_target(skymont-window-man ALL DEPENDS ${CMAKE_BINARY_DIR}/man/skymont.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/skymont.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Debian's copyright file and changelog, which every package carries.
set(SKYMONT_MAINTAINER "Skymont maintainers <skymont@uvqwkhdvt.com>")
set(SKYMONT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/skymont)
install(FILES ${SKYMONT_DATA_DIR}/copyright DESTINATION ${SKYMONT_DOC_DIR})
# The engineer's manual with its pictures (the window's manual page points at it).
include(${CMAKE_SOURCE_DIR}/cmake/Manual.cmake)
install(FILES ${SKYMONT_MANUAL_FILES} DESTINATION ${SKYMONT_DOC_DIR}/manual)
string(TIMESTAMP SKYMONT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${SKYMONT_DATA_DIR}/changelog.in ${SKYMONT_GENERATED_DIR}/changelog.in @ONLY)
if(GZIP)
  set(changelog ${CMAKE_BINARY_DIR}/doc/changelog)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${SKYMONT_GENERATED_DIR}/changelog.in ${changelog}
    COMMAND ${GZIP} -9nf ${changelog}
    DEPENDS ${SKYMONT_GENERATED_DIR}/changelog.in
    VERBATIM)
  add_custom_target(skymont-changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${SKYMONT_DOC_DIR})
endif()

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skymont)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Uvqwkhdvt Enytarudvspp")
set(CPACK_PACKAGE_CONTACT "${SKYMONT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for satellite antenna control units")
set(CPACK_PACKAGE_DESCRIPTION
    "Skymont writes new firmware into a processor of a stabilised satellite
antenna's control unit (ACU) through that processor's bootloader, or a
satellite library into the ACU's EEPROM, over a serial line.
The package holds the console window (skymont), the same commands on a terminal
(skymont-cli) and a simulated ACU on a pseudo-terminal (skymont-sim), with
sample files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

# The staged installation is checked as a test: every file where the desktop entry, the manual pages
# and --version expect it.
if(SKYMONT_TESTS)
  add_test(NAME install_layout
           COMMAND ${CMAKE_SOURCE_DIR}/tests/install/check_install.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
                   ${SKYMONT_APPSTREAM_ID})
  set_tests_properties(install_layout PROPERTIES LABELS install)
endif()
