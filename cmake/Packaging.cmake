# Installation of what the programs' folders do not install themselves, and the Debian package.
# The three programs install from their own folders (install(TARGETS ...)); this adds the desktop entry,
# the icon, the AppStream metadata, the manual pages, bash completion and the files Debian wants in
# every package's documentation folder, and sets up CPack: "cpack -G DEB" in a Release build folder.
include(GNUInstallDirs)

# Windows has an installer of its own instead of the Debian package.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackaging.cmake)
  return()
endif()

find_program(GZIP gzip REQUIRED)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/tidewren.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tidewren.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.tidewren.Tidewren.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(TARGET tidewren-cli)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tidewren-cli.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tidewren-cli)
endif()

# The register server's set-up script, for an administrator who sets the server up by hand.
install(FILES ${PROJECT_SOURCE_DIR}/register/register-server.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/tidewren)

include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)

# Named after the package, not the project (CMAKE_INSTALL_DOCDIR would say "Tidewren"). The package has
# no Debian revision, so it is native and its changelog is changelog.gz, not changelog.Debian.gz; -n keeps
# the build time out of the file, so two builds of one version give the same package.
set(TIDEWREN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tidewren)
set(TIDEWREN_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog)
add_custom_command(
  OUTPUT ${TIDEWREN_CHANGELOG}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${TIDEWREN_CHANGELOG}
  COMMAND ${GZIP} -9nf ${TIDEWREN_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${TIDEWREN_CHANGELOG}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${TIDEWREN_CHANGELOG}.gz
        DESTINATION ${TIDEWREN_DOC_DIR})
# The guide that Help > "User's guide" opens, with the pictures it shows.
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION ${TIDEWREN_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots DESTINATION ${TIDEWREN_DOC_DIR})

set(CPACK_PACKAGE_NAME tidewren)
set(CPACK_PACKAGE_VENDOR "Tidewren")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Service tool for AIS AtoN transponders of Type 1")
# One string: separate strings would make a CMake list, and its ";" separators would reach the
# control file. Debian wants the lines under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Reads, checks and writes the static data of an AIS aid-to-navigation
transponder of Type 1 over a serial port, shows its battery state and
versions, updates its firmware through its bootloader and, in service mode,
writes its identity block. Includes tidewren-cli for scripts and test benches
and tidewren-sim, a simulated transponder on a pseudo-terminal for training
and testing.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tidewren maintainers <maintainers@tidewren.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries from dpkg-shlibdeps. Qt's platform and SQL plugins, and libpq, which reads a register server's
# address, are loaded at run time, so shlibdeps cannot see them; without them the window does not open,
# the unit register cannot be kept and no register server can be reached.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite, libqt6sql6-psql, libpq5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme")

include(CPack)

# The package test builds its own Release tree and package, which is too heavy for every test run: it
# joins ctest only when asked for (label "package").
option(TIDEWREN_PACKAGE_TEST "Register the package test with ctest" OFF)
if(TIDEWREN_TESTS AND TIDEWREN_PACKAGE_TEST)
  add_test(NAME package COMMAND ${PROJECT_SOURCE_DIR}/tests/package/test_package.sh)
  set_tests_properties(package PROPERTIES LABELS package TIMEOUT 900)
endif()
