# Per-generator settings, read by CPack: the tar.gz holds the default
# component only; the Debian package also the component "debian" (its
# copyright, changelog and lintian override).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_ZV_BUILD_DIR};zvtools;Unspecified;/;${CPACK_ZV_BUILD_DIR};zvtools;debian;/")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_ZV_BUILD_DIR};zvtools;Unspecified;/")
endif()
