# SPDX-License-Identifier: MIT
# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS). CPack gives
# every package with shared libraries in a loader folder a postinst and a postrm that call
# ldconfig; libnorvex0 brings the loader cache up to date through the ldconfig trigger
# instead (cmake/debian/triggers), so the two scripts are taken out of it again.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  if(NOT name MATCHES "^libnorvex[0-9]+_.*\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
