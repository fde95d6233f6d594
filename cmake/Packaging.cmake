# Install layout and packages. One set of install rules serves `cmake --install`, the Debian
# package and the Windows zips.
#
# Linux (any prefix):
#   bin/textplug                              the host
#   lib/textplug/libtextplug.so               the module, in a directory of its own: it is a
#                                             plug-in, not a library for the linker to find
#   include/textplug/textplug.h               the header for host authors
#   lib/cmake/textplug/                       find_package(textplug): the header and the module
#   share/man/man1/textplug.1
#   share/bash-completion/completions/textplug
#   share/doc/textplug/                       README.md, LICENSE
# Windows (a zip that works wherever it is unpacked): textplug.exe beside textplug.dll, where
# the host looks for it, with textplug.h, README.txt and LICENSE.txt, all at the top.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TEXTPLUG_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(TEXTPLUG_README ${PROJECT_SOURCE_DIR}/README.md)

if(WIN32)
  # The version resource: what Explorer shows in the DLL's properties.
  enable_language(RC)
  configure_file(${PROJECT_SOURCE_DIR}/plugin/version.rc.in ${PROJECT_BINARY_DIR}/version.rc @ONLY)
  target_sources(textplug PRIVATE ${PROJECT_BINARY_DIR}/version.rc)

  # README.txt with CR LF line ends, for Notepad and its kin.
  file(READ ${TEXTPLUG_README} readme)
  string(REPLACE "\r\n" "\n" readme "${readme}")
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${PROJECT_BINARY_DIR}/README.txt "${readme}")
  file(READ ${TEXTPLUG_LICENSE} license)
  string(REPLACE "\n" "\r\n" license "${license}")
  file(WRITE ${PROJECT_BINARY_DIR}/LICENSE.txt "${license}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TEXTPLUG_README}
                                                                 ${TEXTPLUG_LICENSE})

  if(TARGET textplug_host)
    install(TARGETS textplug_host RUNTIME DESTINATION .)
  endif()
  install(TARGETS textplug RUNTIME DESTINATION . LIBRARY DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/plugin/textplug.h ${PROJECT_BINARY_DIR}/README.txt
                ${PROJECT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
else()
  set(TEXTPLUG_INSTALL_MODULEDIR lib/textplug)
  set(TEXTPLUG_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(TEXTPLUG_INSTALL_MODULE ${TEXTPLUG_INSTALL_MODULEDIR}/libtextplug.so)
  set(TEXTPLUG_INSTALL_CMAKEDIR lib/cmake/textplug)
  set(TEXTPLUG_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/textplug)

  if(TARGET textplug_host)
    install(TARGETS textplug_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(TARGETS textplug LIBRARY DESTINATION ${TEXTPLUG_INSTALL_MODULEDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/plugin/textplug.h
          DESTINATION ${TEXTPLUG_INSTALL_INCLUDEDIR}/textplug)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/textplug.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/textplug.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
          RENAME textplug)
  install(FILES ${TEXTPLUG_README} ${TEXTPLUG_LICENSE} DESTINATION ${TEXTPLUG_INSTALL_DOCDIR})

  # The package config finds everything from its own place, so the installed tree can move.
  configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/textplugConfig.cmake.in
    ${PROJECT_BINARY_DIR}/textplugConfig.cmake
    INSTALL_DESTINATION ${TEXTPLUG_INSTALL_CMAKEDIR}
    PATH_VARS TEXTPLUG_INSTALL_INCLUDEDIR TEXTPLUG_INSTALL_MODULE)
  # A host built for one major version may not work with the module of another; the version
  # file also refuses a module of the other word size.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/textplugConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/textplugConfig.cmake
                ${PROJECT_BINARY_DIR}/textplugConfigVersion.cmake
          DESTINATION ${TEXTPLUG_INSTALL_CMAKEDIR})
endif()

# CPack: a Debian package on Linux, a zip on Windows.
set(CPACK_PACKAGE_NAME textplug)
set(CPACK_PACKAGE_VENDOR "the textplug developers")
set(CPACK_PACKAGE_CONTACT "textplug developers <textplug@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "line and tab commands for Japanese text in code page 932")
set(CPACK_RESOURCE_FILE_LICENSE ${TEXTPLUG_LICENSE})
set(CPACK_RESOURCE_FILE_README ${TEXTPLUG_README})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
textplug runs seven commands on Japanese text in code page 932 (Shift_JIS)
or UTF-8: trimming white space at line starts and ends, expanding and
compressing tabs (stops every 6 columns), folding at 70 columns, deleting
blanks and squeezing empty lines. A two-byte character is never split and
counts as two columns.

The commands live in a plug-in module with two C exports. The package also
holds its header and a CMake package config for programs that load it.")
  # Debian wants a copyright file and a changelog in the package's doc directory, and its
  # manual page compressed; the plain install keeps the licence and an uncompressed page.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
                 ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  # CPack passes on only CPACK_ variables to the script.
  set(CPACK_TEXTPLUG_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog)
  set(CPACK_TEXTPLUG_COPYRIGHT ${PROJECT_SOURCE_DIR}/cmake/debian/copyright)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStaging.cmake)
endif()
include(CPack)
