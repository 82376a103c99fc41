# The Windows packages: scripts/windows/package.sh (cpack) in a Release build folder made with the Windows
# toolchain (scripts/windows/toolchain.sh) gives the installer tidewren-<version>-win64.exe and the portable
# tidewren-<version>-win64.zip, each with its SHA-256 beside it (.sha256). Both hold the three programs, the
# Qt libraries and plugins they load, the SQL drivers with libpq and OpenSSL, the MinGW runtime, the guide
# (as HTML too) and the licences, laid out as Qt's own prefix is (bin/ for programs and libraries, plugins/
# beside it). The installer installs for the user or for everyone (packaging/windows/NSIS.template.in),
# puts bin/ on that PATH and makes Start-menu entries and an uninstaller.

# A build of the core alone has nothing to install.
if(NOT TIDEWREN_QT)
  return()
endif()

# Qt6_DIR is <prefix>/lib/cmake/Qt6.
get_filename_component(TIDEWREN_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
set(TIDEWREN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tidewren)

# What the programs import, found by tests/windows/test_installer.sh's dependency check when one is missed.
set(TIDEWREN_QT_LIBRARIES Core Gui Widgets Sql Network)
foreach(lib ${TIDEWREN_QT_LIBRARIES})
  if(EXISTS ${TIDEWREN_QT_PREFIX}/bin/Qt6${lib}.dll)
    install(FILES ${TIDEWREN_QT_PREFIX}/bin/Qt6${lib}.dll DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# libpq for the register server and OpenSSL for its TLS; SQLite is built into the SQLite driver.
foreach(dll libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll)
  foreach(dir bin lib)
    if(EXISTS ${TIDEWREN_QT_PREFIX}/${dir}/${dll})
      install(FILES ${TIDEWREN_QT_PREFIX}/${dir}/${dll} DESTINATION ${CMAKE_INSTALL_BINDIR})
      break()
    endif()
  endforeach()
endforeach()
# The compiler's runtime, which every program and Qt library imports.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    foreach(dir /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin)
      if(EXISTS ${dir}/${dll})
        set(path ${dir}/${dll})
      endif()
    endforeach()
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime library ${dll} was not found")
  endif()
  install(FILES ${path} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
# Plugins: the Windows platform and style, the image formats the window's pictures and icons use, and the
# SQL drivers of the register.
foreach(plugin platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll
        imageformats/qico.dll sqldrivers/qsqlite.dll
        sqldrivers/qsqlpsql.dll)
  get_filename_component(kind ${plugin} DIRECTORY)
  if(NOT EXISTS ${TIDEWREN_QT_PREFIX}/plugins/${plugin})
    message(FATAL_ERROR "The Qt plugin ${plugin} is not in ${TIDEWREN_QT_PREFIX}/plugins")
  endif()
  install(FILES ${TIDEWREN_QT_PREFIX}/plugins/${plugin} DESTINATION plugins/${kind})
endforeach()

# Qt built for MinGW here keeps the toolchain's folder as its prefix; qt.conf beside the programs sends it
# to the installation instead, or no plugin (platform, SQL driver) is found on the technician's PC.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qt.conf "[Paths]\nPrefix = ..\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qt.conf DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION ${TIDEWREN_DOC_DIR})
# The guide as a web page too, for the Start menu: a clean Windows opens HTML, not Markdown.
find_program(TIDEWREN_CMARK_GFM cmark-gfm)
if(NOT TIDEWREN_CMARK_GFM)
  message(FATAL_ERROR "cmark-gfm, which renders the guide for Windows, was not found (scripts/deps.sh installs it)")
endif()
set(TIDEWREN_GUIDE_HTML ${CMAKE_CURRENT_BINARY_DIR}/guide.html)
add_custom_command(
  OUTPUT ${TIDEWREN_GUIDE_HTML}
  COMMAND ${CMAKE_COMMAND} -DCMARK=${TIDEWREN_CMARK_GFM} -DINPUT=${PROJECT_SOURCE_DIR}/docs/guide.md
          -DOUTPUT=${TIDEWREN_GUIDE_HTML} -P ${PROJECT_SOURCE_DIR}/cmake/GuideHtml.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/cmake/GuideHtml.cmake
  COMMENT "The guide as HTML"
  VERBATIM)
add_custom_target(guide-html ALL DEPENDS ${TIDEWREN_GUIDE_HTML})
install(FILES ${TIDEWREN_GUIDE_HTML} DESTINATION ${TIDEWREN_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots DESTINATION ${TIDEWREN_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/register/register-server.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/tidewren)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt
        DESTINATION ${TIDEWREN_DOC_DIR})
# The full texts of the LGPL and of the GPL it adds its permissions to, which Qt's LGPL asks a program that
# uses Qt to ship; the GCC runtime is under the GPL too, with its exception. Debian keeps both.
install(FILES /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/LGPL-3
        DESTINATION ${TIDEWREN_DOC_DIR}/licences)

set(CPACK_GENERATOR NSIS ZIP)
# <package>.sha256 beside each package, as sha256sum writes it: the hash that certutil or Get-FileHash shows
# on the technician's PC must match it.
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Where CPack looks first for its templates: the installer's script is our own.
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows ${CMAKE_MODULE_PATH})
set(CPACK_PACKAGE_NAME tidewren)
set(CPACK_PACKAGE_VENDOR "Tidewren")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Service tool for AIS AtoN transponders of Type 1")
set(CPACK_PACKAGE_FILE_NAME tidewren-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tidewren)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Tidewren)
set(CPACK_STRIP_FILES ON)
# The licence page shows Tidewren's licence and what the libraries inside the installer are under.
file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt TIDEWREN_THIRD_PARTY)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE TIDEWREN_LICENSE_TEXT)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/installer-licence.txt "${TIDEWREN_THIRD_PARTY}\n\n${TIDEWREN_LICENSE_TEXT}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/installer-licence.txt)
set(CPACK_PACKAGE_EXECUTABLES tidewren Tidewren)
set(CPACK_NSIS_DISPLAY_NAME Tidewren)
set(CPACK_NSIS_PACKAGE_NAME Tidewren)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/tidewren.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/windows/tidewren.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\tidewren.exe")
set(CPACK_NSIS_MENU_LINKS "share/doc/tidewren/guide.html" "Tidewren user's guide")
# NSIS's default stub is 32-bit; a 64-bit program wants a 64-bit installer, which also runs where no
# 32-bit Windows layer is installed.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")

include(CPack)
