# The Windows programs' resources: the application icon (an .ico drawn from data/skymont.svg at
# build time with rsvg-convert and icotool), a version resource from project(VERSION) and the
# manifest (per-monitor DPI awareness, common controls 6, UTF-8 code page), compiled by windres.
find_program(SKYMONT_RSVG_CONVERT rsvg-convert)
find_program(SKYMONT_ICOTOOL icotool)
if(NOT SKYMONT_RSVG_CONVERT OR NOT SKYMONT_ICOTOOL)
  message(FATAL_ERROR "The window's icon needs rsvg-convert and icotool (Debian packages librsvg2-bin and icoutils)")
endif()

function(skymont_windows_resources target description)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(svg ${CMAKE_SOURCE_DIR}/data/skymont.svg)
  set(SKYMONT_ICO ${dir}/${target}.ico)
  # The small sizes as bitmaps (what Explorer and the task bar of older Windows read), 256 as PNG.
  set(pngs)
  set(icotool_args)
  foreach(size 16 20 24 32 40 48 64 256)
    set(png ${dir}/${size}.png)
    list(APPEND pngs ${png})
    if(size EQUAL 256)
      list(APPEND icotool_args --raw=${png})
    else()
      list(APPEND icotool_args ${png})
    endif()
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${SKYMONT_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
      DEPENDS ${svg} VERBATIM)
  endforeach()
  add_custom_command(OUTPUT ${SKYMONT_ICO}
    COMMAND ${SKYMONT_ICOTOOL} -c -o ${SKYMONT_ICO} ${icotool_args}
    DEPENDS ${pngs}
    COMMENT "Drawing ${target}.ico" VERBATIM)

  set(SKYMONT_FILE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0)
  set(SKYMONT_FILE_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0)
  set(SKYMONT_FILE_DESCRIPTION "${description}")
  set(SKYMONT_FILE_NAME ${target})
  set(SKYMONT_MANIFEST ${dir}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/skymont.manifest ${SKYMONT_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/skymont.rc.in ${dir}/${target}.rc @ONLY)
  # windres reads the icon when it compiles the script: the icon must exist first.
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS "${SKYMONT_ICO};${SKYMONT_MANIFEST}")
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
endfunction()
