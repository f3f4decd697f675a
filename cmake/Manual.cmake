# The engineer's manual, docs/manual.html, and the pictures it shows (beside it, by their names).
# Installed with the program: on Windows into the program's folder "manual" (the Start menu's
# "Skymont manual"), on Linux into the package's documentation folder.
set(SKYMONT_MANUAL_PICTURES console.png placement.png port-check.png upload-progress.png upload-outcome.png
    failed-upload.png history.png windows-setup-welcome.png windows-setup-users.png windows-uploaded.png)
set(SKYMONT_MANUAL_FILES ${CMAKE_SOURCE_DIR}/docs/manual.html)
foreach(picture ${SKYMONT_MANUAL_PICTURES})
  list(APPEND SKYMONT_MANUAL_FILES ${CMAKE_SOURCE_DIR}/docs/${picture})
endforeach()
