# skymont-<version>-win64.zip: skymont-cli.exe, the README and the sample files
# (cpack -G ZIP in build-win/, run by scripts/windows.sh).
install(TARGETS skymont-cli RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/ DESTINATION samples)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME skymont)
set(CPACK_PACKAGE_FILE_NAME skymont-${PROJECT_VERSION}-win64)
include(CPack)
