# The Windows build (cross-compiled with mingw-w64, see scripts/windows.sh): the dependencies
# the Linux build takes from the system, built here from Debian's sources, and programs that
# need no DLL beyond Windows' own.

# C and C++ runtimes (libgcc, libstdc++, winpthread) linked in, so skymont-cli.exe runs on a
# bare Windows PC. The window, which needs Qt's DLLs anyway, marks itself SKYMONT_SHARED_RUNTIME
# and uses the runtime DLLs shipped beside it, one copy for it and Qt.
define_property(TARGET PROPERTY SKYMONT_SHARED_RUNTIME BRIEF_DOCS "Links the mingw runtime DLLs")
add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:SKYMONT_SHARED_RUNTIME>>>:-static>")
# Windows 7 and later: CNG (BCrypt) and the serial and device-setup calls used by the link.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

# cJSON, compiled from Debian's source package (scripts/windows.sh fetches it into .cache/).
set(SKYMONT_CJSON_SOURCE_DIR "" CACHE PATH "Folder holding cJSON.c and cJSON.h")
if(NOT EXISTS "${SKYMONT_CJSON_SOURCE_DIR}/cJSON.c")
  message(FATAL_ERROR "SKYMONT_CJSON_SOURCE_DIR must name cJSON's sources; scripts/windows.sh fetches them")
endif()
file(COPY ${SKYMONT_CJSON_SOURCE_DIR}/cJSON.h DESTINATION ${CMAKE_BINARY_DIR}/deps/include/cjson)
add_library(skymont_cjson STATIC ${SKYMONT_CJSON_SOURCE_DIR}/cJSON.c)
target_include_directories(skymont_cjson PUBLIC ${CMAKE_BINARY_DIR}/deps/include)
target_compile_definitions(skymont_cjson PUBLIC CJSON_HIDE_SYMBOLS)
target_compile_options(skymont_cjson PRIVATE -w)
set(CJSON_INCLUDE_DIR ${CMAKE_BINARY_DIR}/deps/include)
set(CJSON_LIBRARY skymont_cjson)

# CLI11, header-only: its headers from Debian's package, copied into the build tree so that no
# other header of the build machine is on the include path.
set(SKYMONT_CLI11_INCLUDE_DIR /usr/include CACHE PATH "Folder holding CLI/CLI.hpp")
if(NOT EXISTS "${SKYMONT_CLI11_INCLUDE_DIR}/CLI/CLI.hpp")
  message(FATAL_ERROR "CLI11 headers not found (Debian package libcli11-dev)")
endif()
file(COPY ${SKYMONT_CLI11_INCLUDE_DIR}/CLI DESTINATION ${CMAKE_BINARY_DIR}/deps/cli11)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/deps/cli11)

# GoogleTest, from the sources Debian's googletest package ships.
if(SKYMONT_TESTS)
  set(SKYMONT_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source tree")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SKYMONT_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/deps/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    target_compile_options(${lib} PRIVATE -w)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()

# Qt for Windows, for the window: scripts/windows-qt.sh builds it from Debian's qt6-base source
# into a cache folder and scripts/windows.sh passes that folder here. The host's Qt tools (moc)
# run the build (QT_HOST_PATH).
set(SKYMONT_QT_PREFIX "" CACHE PATH "Qt 6 built for Windows (scripts/windows-qt.sh)")
if(SKYMONT_GUI AND CMAKE_CROSSCOMPILING)
  if(NOT EXISTS "${SKYMONT_QT_PREFIX}/lib/cmake/Qt6")
    message(FATAL_ERROR "SKYMONT_QT_PREFIX must name a Qt 6 built for Windows (scripts/windows-qt.sh), "
                        "or SKYMONT_GUI=OFF leaves the window out")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH ${SKYMONT_QT_PREFIX})
endif()
