# Per-generator settings, read by CPack: the tar.gz holds the default
# component only; the Debian package also its copyright, changelog and
# lintian overrides.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_ZV_BUILD_DIR};zvtools;Unspecified;/")
endif()
