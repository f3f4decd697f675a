# The Windows packages (cpack in build-win/, run by scripts/windows.sh):
#   skymont-<version>-setup.exe   a setup program (NSIS, cmake/WindowsSetup.cmake): installs for the
#                                 user alone or for everyone, a Start-menu entry, an uninstaller
#   skymont-<version>-win64.zip   the same files to unpack anywhere
# Both hold skymont.exe (the window, when built) with the Qt DLLs and plugins it needs and the
# mingw runtime DLLs they share, skymont-cli.exe, the README and the sample files.
install(TARGETS skymont-cli RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
# The engineer's manual with the pictures it shows (the Start menu's "Skymont manual").
include(${CMAKE_SOURCE_DIR}/cmake/Manual.cmake)
install(FILES ${SKYMONT_MANUAL_FILES} DESTINATION manual)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/ DESTINATION samples)

if(TARGET skymont)
  install(TARGETS skymont RUNTIME DESTINATION .)
  find_package(Qt6 REQUIRED COMPONENTS Widgets) # its targets, here at the top of the build
  # Qt: the three libraries the window links, the Windows platform plugin and the Windows styles;
  # nothing else of Qt.
  install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> DESTINATION .)
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
  # The C and C++ runtime DLLs of the compiler that built Qt and the window.
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "The compiler's ${dll} was not found")
    endif()
    file(REAL_PATH "${path}" path)
    install(FILES ${path} DESTINATION .)
  endforeach()
  # Every DLL shipped without its symbol tables (the runtime DLLs carry theirs): a quarter of the
  # size. The programs are stripped by CPACK_STRIP_FILES.
  install(CODE "set(SKYMONT_STRIP \"${CMAKE_STRIP}\")")
  install(CODE [[
    file(GLOB_RECURSE dlls "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.dll")
    foreach(dll ${dlls})
      execute_process(COMMAND "${SKYMONT_STRIP}" --strip-unneeded "${dll}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  ]])
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON) # the programs without their debugging information
set(CPACK_PACKAGE_NAME skymont)
set(CPACK_PACKAGE_VENDOR "Uvqwkhdvt Enytarudvspp")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Skymont: firmware and satellite-library uploads to antenna control units")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Skymont)
set(CPACK_PACKAGE_FILE_NAME skymont-${PROJECT_VERSION}-win64)

# The setup program is our own NSIS script (cmake/WindowsSetup.cmake), not CPack's template: that
# has no choice between an installation for the user alone and one for every user.
if(TARGET skymont)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsSetup.cmake)
endif()
include(CPack)
