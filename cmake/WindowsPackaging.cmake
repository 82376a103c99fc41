# The Windows installer: "cpack -G NSIS" in a Release build folder made with the Windows toolchain
# (scripts/windows/toolchain.sh) gives tidewren-<version>-win64.exe. It holds the three programs, the Qt
# libraries and plugins they load, the SQL drivers with libpq and OpenSSL, the MinGW runtime, the guide and
# the licences, and makes a Start-menu entry and an uninstaller. Installed as Qt's own prefix is laid out
# (bin/ for programs and libraries, plugins/ beside it).

# A build of the core alone has nothing to install.
if(NOT TIDEWREN_QT)
  return()
endif()

# Qt6_DIR is <prefix>/lib/cmake/Qt6.
get_filename_component(TIDEWREN_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
set(TIDEWREN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tidewren)

# What the programs import, found by tests/windows/test_installer.sh's dependency check when one is missed.
set(TIDEWREN_QT_LIBRARIES Core Gui Widgets Sql SerialPort Svg Charts OpenGL OpenGLWidgets)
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
        imageformats/qico.dll imageformats/qsvg.dll iconengines/qsvgicon.dll sqldrivers/qsqlite.dll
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
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots DESTINATION ${TIDEWREN_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/register/register-server.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/tidewren)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt
        DESTINATION ${TIDEWREN_DOC_DIR})
# The GPL's and LGPL's full texts, which the licences of Qt ask to ship with it; Debian keeps them.
install(FILES /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/LGPL-3
        DESTINATION ${TIDEWREN_DOC_DIR}/licences)

set(CPACK_GENERATOR NSIS)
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
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/tidewren.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/windows/tidewren.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\tidewren.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MENU_LINKS "share/doc/tidewren/guide.md" "Tidewren user's guide")
# NSIS's default stub is 32-bit; a 64-bit program wants a 64-bit installer, which also runs where no
# 32-bit Windows layer is installed.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")

include(CPack)
