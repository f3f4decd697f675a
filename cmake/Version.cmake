# The version skymont-cli and skymont-sim report with --version, from project(VERSION).
set(SKYMONT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/SkymontVersion.h.in ${SKYMONT_GENERATED_DIR}/SkymontVersion.h @ONLY)
foreach(program skymont-cli skymont-sim)
  if(TARGET ${program})
    target_include_directories(${program} PRIVATE ${SKYMONT_GENERATED_DIR})
  endif()
endforeach()
