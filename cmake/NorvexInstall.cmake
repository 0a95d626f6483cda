# SPDX-License-Identifier: MIT
# Installation: the program, the libraries with their public headers under include/norvex, a
# CMake package (find_package(norvex CONFIG) giving norvex::norvex, norvex::dom,
# norvex::reader, ...), the same package for the build tree, a pkg-config file, the manual
# page, and Debian packages through CPack.
#
# Install components, one per Debian package: "program" (norvex: the program and its manual
# page), "lib" (libnorvex0: the shared libraries) and "dev" (libnorvex-dev: headers, static
# libraries, the link names of the shared ones, CMake package, pkg-config file).
# scripts/build-debs.sh makes the packages from a static and a shared build together.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(NORVEX_DEBIAN_DOCS
  "Install each Debian package's usr/share/doc files (copyright, changelog.gz) and overrides" OFF)
option(NORVEX_INSTALL_PROGRAM "Install the program and its manual page" ON)
option(NORVEX_INSTALL_RPATH
  "Give the installed shared libraries and program a run path relative to where they are" ON)

set_target_properties(norvex_all PROPERTIES EXPORT_NAME norvex)

# Installed shared libraries find one another, and the program finds them, from wherever the
# tree is installed or moved to: each library looks in its own folder ($ORIGIN), the program in
# the library folder as seen from the program folder ($ORIGIN/../lib, or the multiarch folder
# under /usr). The build tree keeps CMake's absolute run paths; the install rewrites them.
# Debian's packages put the libraries in the system folder and go without (build-debs.sh).
if(BUILD_SHARED_LIBS AND NORVEX_INSTALL_RPATH)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(NORVEX_PROGRAM_RPATH "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH NORVEX_BIN_TO_LIB "/prefix/${CMAKE_INSTALL_BINDIR}"
         "/prefix/${CMAKE_INSTALL_LIBDIR}")
    set(NORVEX_PROGRAM_RPATH "$ORIGIN/${NORVEX_BIN_TO_LIB}")
  endif()
  set_target_properties(${NORVEX_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(norvex PROPERTIES INSTALL_RPATH "${NORVEX_PROGRAM_RPATH}")
endif()

# A shared library is no program: it is installed without the execute bits.
install(TARGETS ${NORVEX_LIBRARIES} norvex_all EXPORT norvexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(NORVEX_INSTALL_PROGRAM)
  install(TARGETS norvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
endif()

# Only the public headers: each layer keeps them in its include/norvex/<layer> folder.
foreach(dir platform dom tuned reader writer app)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT dev)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/include/norvex/norvex.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norvex COMPONENT dev)
install(FILES ${NORVEX_GENERATED_DIR}/norvex/platform/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norvex/platform COMPONENT dev)

# The targets file is named after the kind of libraries, so that a static and a shared build
# can be installed into one tree (the Debian packages hold both); norvexConfig.cmake chooses.
if(BUILD_SHARED_LIBS)
  set(NORVEX_KIND shared)
else()
  set(NORVEX_KIND static)
endif()
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/norvex)
install(EXPORT norvexTargets FILE norvex-${NORVEX_KIND}-targets.cmake NAMESPACE norvex::
        DESTINATION ${config_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/norvexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/norvexConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/norvexConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/norvexConfig.cmake ${PROJECT_BINARY_DIR}/norvexConfigVersion.cmake
        DESTINATION ${config_dir} COMPONENT dev)
# The build tree as a package too: find_package(norvex) with norvex_DIR set to this build.
export(EXPORT norvexTargets NAMESPACE norvex::
       FILE ${PROJECT_BINARY_DIR}/norvex-${NORVEX_KIND}-targets.cmake)

# The pkg-config file finds its prefix from where it is installed, so the tree can move.
file(RELATIVE_PATH NORVEX_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" NORVEX_PC_TO_PREFIX "${NORVEX_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/norvex.pc.in ${PROJECT_BINARY_DIR}/norvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/norvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)

# The manual page, compressed as manual pages are installed.
find_program(NORVEX_GZIP gzip)
if(NORVEX_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/norvex.1.gz
    COMMAND ${NORVEX_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/norvex.1 > ${PROJECT_BINARY_DIR}/norvex.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/norvex.1 VERBATIM)
  add_custom_target(norvex_man ALL DEPENDS ${PROJECT_BINARY_DIR}/norvex.1.gz)
  set(NORVEX_MAN_PAGE ${PROJECT_BINARY_DIR}/norvex.1.gz)
else()
  set(NORVEX_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/norvex.1)
endif()
if(NORVEX_INSTALL_PROGRAM)
  install(FILES ${NORVEX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endif()

set(CPACK_PACKAGE_NAME norvex)
set(CPACK_PACKAGE_VENDOR "norvex developers")
set(CPACK_PACKAGE_CONTACT "norvex developers <dev@norvex.invalid>")
# Each Debian package takes its synopsis from the first line of its component's description;
# CPackDeb would put any other summary than its own default in front of that line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(NORVEX_ABOUT
  "norvex is a small C++20 XML library: a document object model after the W3C
DOM Level 1 Core node model, a non-validating XML 1.0 reader that works on
bytes and builds the tree while it reads, stopping at the first syntax error
with a message naming the file, the line and the position, and a writer that
serialises a tree as indented markup.")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME norvex)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION text)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
  "print the tree of an XML document or DTD and write it back
norvex reads one XML document, or one stand-alone DTD, into an in-memory
document tree, prints the structure of the tree on standard output, one line
per node, and writes the tree back as indented markup into the file test.htm
in the current directory.

The reader is non-validating and works on bytes; it stops at the first
syntax error with a message naming the file, the line and the position.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libnorvex${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianNoLdconfigScripts.cmake)
set(CPACK_COMPONENT_LIB_DESCRIPTION
  "small XML document object model, reader and writer (shared libraries)
${NORVEX_ABOUT}

This package holds the shared libraries.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libnorvex-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS lib)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "small XML document object model, reader and writer (development files)
${NORVEX_ABOUT}

This package holds the headers, the static libraries, the CMake package
(find_package(norvex)) and the pkg-config file.")

# Each package's copyright (Debian's machine-readable format, with the licence text) and
# changelog (made from CHANGELOG.md), and the explained lintian overrides.
if(NORVEX_DEBIAN_DOCS)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
  set(NORVEX_LICENSE_TEXT "")
  foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND NORVEX_LICENSE_TEXT " ${line}\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" NORVEX_LICENSE_TEXT "${NORVEX_LICENSE_TEXT}")
  set(docs ${PROJECT_BINARY_DIR}/debian)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${docs}/copyright @ONLY)
  add_custom_command(OUTPUT ${docs}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
            -DOUTPUT=${docs}/changelog.gz -DSOURCE=norvex -DVERSION=${PROJECT_VERSION}
            -DMAINTAINER=${CPACK_PACKAGE_CONTACT} -DGZIP=${NORVEX_GZIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
    VERBATIM)
  add_custom_target(norvex_debian_docs ALL DEPENDS ${docs}/changelog.gz)
  set(components lib dev)
  if(NORVEX_INSTALL_PROGRAM)
    list(APPEND components program)
  endif()
  foreach(component ${components})
    string(TOUPPER ${component} upper)
    install(FILES ${docs}/copyright ${docs}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
            COMPONENT ${component})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/libnorvex0.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME libnorvex0
          COMPONENT lib)
endif()
include(CPack)
