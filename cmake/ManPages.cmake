# Manual pages for the installed programs, made by help2man from each program's --help when the program
# is built, so an option added to a program reaches its page without anyone editing the page. Each page
# takes its FILES and SEE ALSO sections from packaging/PROGRAM.h2m. Installed gzipped, as Debian wants;
# GZIP comes from Packaging.cmake, which includes this file.

# The sanitizer and fuzzer trees are never installed, and their instrumented programs may report leaks at
# exit; a cross-built program cannot run here at all.
if(TIDEWREN_SANITIZE OR TIDEWREN_FUZZ OR CMAKE_CROSSCOMPILING)
  return()
endif()

find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(STATUS "help2man not found: no manual pages (scripts/deps.sh installs it)")
  return()
endif()

set(TIDEWREN_MAN_SUMMARY_tidewren "service tool for AIS AtoN transponders of Type 1")
set(TIDEWREN_MAN_SUMMARY_tidewren-cli "service tool for AIS AtoN transponders, for scripts and test benches")
set(TIDEWREN_MAN_SUMMARY_tidewren-sim "simulated AIS AtoN transponder on a pseudo-terminal or a serial port")

set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
set(pages)
foreach(program tidewren tidewren-cli tidewren-sim)
  # The programs' folders join the build as they land (see the top CMakeLists.txt).
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${man_dir}/${program}.1)
  set(include ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m)
  # --version-string because only tidewren-cli answers --version: the window knows no such option and
  # the simulator's --version is the version of the update file it makes. The window builds its
  # QApplication before it reads its options, so it needs a platform even to print its help.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
            --name=${TIDEWREN_MAN_SUMMARY_${program}} --include=${include} --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${program} ${include}
    COMMENT "Manual page ${program}.1"
    VERBATIM)
  list(APPEND pages ${page}.gz)
endforeach()

if(pages)
  add_custom_target(man-pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
