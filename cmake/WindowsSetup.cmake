# The setup program, build-win/skymont-<version>-setup.exe: our own NSIS script
# (data/windows/skymont-setup.nsi.in) over the files `cmake --install` stages, built by
# `cmake --build build-win --target setup` (scripts/windows.sh runs it). It installs for the
# user alone or for every user (see the script); the ZIP stays CPack's.
find_program(SKYMONT_MAKENSIS makensis)
set(SKYMONT_SETUP_DIR ${CMAKE_BINARY_DIR}/setup)
set(SETUP_FILE ${CMAKE_BINARY_DIR}/skymont-${PROJECT_VERSION}-setup.exe)
set(ICON ${CMAKE_BINARY_DIR}/src/gui/skymont-resources/skymont.ico)
# The side picture of the welcome and finish pages: the program's icon on white (164 x 314).
# Its own version information takes four numbers: 6.80 -> 6.80.0.0.
string(REPLACE "." ";" SETUP_VI_VERSION "${PROJECT_VERSION}")
list(APPEND SETUP_VI_VERSION 0 0 0)
list(SUBLIST SETUP_VI_VERSION 0 4 SETUP_VI_VERSION)
list(JOIN SETUP_VI_VERSION "." SETUP_VI_VERSION)
set(SIDE_BITMAP ${CMAKE_SOURCE_DIR}/data/windows/setup-side.bmp)
configure_file(${CMAKE_SOURCE_DIR}/data/windows/skymont-setup.nsi.in ${SKYMONT_SETUP_DIR}/skymont-setup.nsi @ONLY)
if(SKYMONT_MAKENSIS)
  add_custom_target(setup
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${SKYMONT_SETUP_DIR}/stage
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${SKYMONT_SETUP_DIR}/stage --strip
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${SKYMONT_SETUP_DIR}/stage -DOUT=${SKYMONT_SETUP_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/NsisFileLists.cmake
    COMMAND ${SKYMONT_MAKENSIS} -V2 ${SKYMONT_SETUP_DIR}/skymont-setup.nsi
    DEPENDS skymont skymont-cli
    COMMENT "The setup program ${SETUP_FILE}"
    VERBATIM)
endif()
