# The Windows packages (cpack in build-win/, run by scripts/windows.sh):
#   skymont-<version>-setup.exe   a setup program (NSIS): installs under Program Files\Skymont, a
#                                 Start-menu entry, an uninstaller in the list of installed programs
#   skymont-<version>-win64.zip   the same files to unpack anywhere
# Both hold skymont.exe (the window, when built) with the Qt DLLs and plugins it needs and the
# mingw runtime DLLs they share, skymont-cli.exe, the README and the sample files.
install(TARGETS skymont-cli RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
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
# One entry in the list of installed programs, whatever the version: a newer setup replaces it.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Skymont)
set(CPACK_PACKAGE_FILE_NAME skymont-${PROJECT_VERSION}-win64)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackWindowsOptions.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "if(CPACK_GENERATOR STREQUAL \"NSIS\")\n  set(CPACK_PACKAGE_FILE_NAME skymont-${PROJECT_VERSION}-setup)\nendif()\n")

# The setup program.
set(CPACK_NSIS_PACKAGE_NAME Skymont)
set(CPACK_NSIS_DISPLAY_NAME Skymont)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# A 64-bit setup program for a 64-bit program: it writes the registry's 64-bit view, where the
# list of installed programs of 64-bit Windows lives.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
if(TARGET skymont)
  set(CPACK_PACKAGE_EXECUTABLES skymont Skymont) # the Start-menu entry
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  set(CPACK_NSIS_INSTALLED_ICON_NAME skymont.exe)
  set(CPACK_NSIS_MUI_ICON ${CMAKE_BINARY_DIR}/src/gui/skymont-resources/skymont.ico)
  set(CPACK_NSIS_MUI_UNIICON ${CMAKE_BINARY_DIR}/src/gui/skymont-resources/skymont.ico)
endif()
# (NSIS strings in single quotes and backslashes doubled: CPack's own configuration file takes
# these commands into a CMake string as they are.)
# The size of the installed files (the first section's, in KiB) for the list of installed programs.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [[
  SectionGetSize 0 $0
  WriteRegDWORD SHCTX 'Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Skymont' 'EstimatedSize' $0
]])
# The window's own settings (ANT_TYPE and what it remembers) go with it; the upload history in
# %LOCALAPPDATA%\skymont stays: it is the engineer's record of what was written where.
# The setup's own key (where it noted the folder) goes too, and then the vendor's, once empty.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [[
  DeleteRegKey HKCU 'Software\\Uvqwkhdvt Enytarudvspp\\Skymont'
  DeleteRegKey /ifempty HKCU 'Software\\Uvqwkhdvt Enytarudvspp'
  DeleteRegKey SHCTX 'Software\\Uvqwkhdvt Enytarudvspp\\Skymont'
  DeleteRegKey /ifempty SHCTX 'Software\\Uvqwkhdvt Enytarudvspp'
]])
include(CPack)
