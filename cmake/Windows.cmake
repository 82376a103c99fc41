# What a program needs on Windows beyond its sources: the icon and version resource Explorer shows.
function(tidewren_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(TIDEWREN_PROGRAM ${target})
  set(TIDEWREN_DESCRIPTION "${description}")
  set(TIDEWREN_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/tidewren.ico)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()

# Registers a GoogleTest binary with ctest: each test on its own, found by running the binary, or, in a
# cross build that runs under Wine, the whole binary as one entry, since Wine takes a second or more to
# start each process and a run per test would cost minutes. PROPERTIES as for gtest_discover_tests.
function(tidewren_gtest target)
  cmake_parse_arguments(arg "" "" "PROPERTIES" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    if(arg_PROPERTIES)
      set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
    endif()
    set_tests_properties(${target} PROPERTIES TIMEOUT 900)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
