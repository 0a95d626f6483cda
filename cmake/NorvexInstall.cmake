# SPDX-License-Identifier: MIT
# Installation: the program, the libraries with their public headers under include/norvex, a
# CMake package (find_package(norvex CONFIG) giving norvex::norvex, norvex::dom,
# norvex::reader, ...), the same package for the build tree, a pkg-config file, the manual
# page, and a Debian package through CPack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)


set_target_properties(norvex_all PROPERTIES EXPORT_NAME norvex)

install(TARGETS ${NORVEX_LIBRARIES} norvex_all EXPORT norvexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS norvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Only the public headers: each layer keeps them in its include/norvex/<layer> folder.
foreach(dir platform dom reader writer app)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/include/norvex/norvex.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norvex)
install(FILES ${NORVEX_GENERATED_DIR}/norvex/platform/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norvex/platform)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/norvex)
install(EXPORT norvexTargets NAMESPACE norvex:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/norvexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/norvexConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/norvexConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/norvexConfig.cmake ${PROJECT_BINARY_DIR}/norvexConfigVersion.cmake
        DESTINATION ${config_dir})
# The build tree as a package too: find_package(norvex) with norvex_DIR set to this build.
export(EXPORT norvexTargets NAMESPACE norvex:: FILE ${PROJECT_BINARY_DIR}/norvexTargets.cmake)

# The pkg-config file finds its prefix from where it is installed, so the tree can move.
file(RELATIVE_PATH NORVEX_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" NORVEX_PC_TO_PREFIX "${NORVEX_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/norvex.pc.in ${PROJECT_BINARY_DIR}/norvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/norvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/docs/norvex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME norvex)
set(CPACK_PACKAGE_VENDOR "norvex developers")
set(CPACK_PACKAGE_CONTACT "norvex developers <dev@norvex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
