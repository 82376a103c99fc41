# Installation of what the programs' folders do not install themselves, and the Debian package.
# The three programs install from their own folders (install(TARGETS ...)); this adds the desktop entry
# and the icon, and sets up CPack: "cpack -G DEB" in a Release build folder.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/tidewren.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tidewren.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME tidewren)
set(CPACK_PACKAGE_VENDOR "Tidewren")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Service tool for AIS AtoN transponders of Type 1")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads, checks and writes the static data of an AIS aid-to-navigation transponder of Type 1 over a\n"
    "serial port, shows its battery state and versions, updates its firmware through its bootloader and,\n"
    "in service mode, writes its identity block. Includes tidewren-cli for scripts and test benches and\n"
    "tidewren-sim, a simulated transponder on a pseudo-terminal for training and testing.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tidewren maintainers <maintainers@tidewren.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries from dpkg-shlibdeps. Qt's platform plugins are loaded at run time, so shlibdeps cannot see
# them; without one the window does not open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme")

include(CPack)

# The package test builds its own Release tree and package, which is too heavy for every test run: it
# joins ctest only when asked for (label "package").
option(TIDEWREN_PACKAGE_TEST "Register the package test with ctest" OFF)
if(TIDEWREN_TESTS AND TIDEWREN_PACKAGE_TEST)
  add_test(NAME package COMMAND ${PROJECT_SOURCE_DIR}/tests/package/test_package.sh)
  set_tests_properties(package PROPERTIES LABELS package TIMEOUT 900)
endif()
