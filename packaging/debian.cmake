# The Debian package (CPack DEB): zvtools_VERSION_ARCH.deb, installed below /usr.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zvtools maintainers <maintainers@users.noreply.c-seed-15eb7ee4.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "The packed files of the Nintendo 64 games Zorvan and Zorvan V2 extracted from\n"
    "the cartridge image, expanded, packed again and put back; their texts as\n"
    "Shift_JIS pages and as editable UTF-8 scripts; checksums, byte orders and BPS\n"
    "patches of the images. Six console programs (zvextract, zvunpack, zvpack,\n"
    "zvtext, zvrom, zvscript) with manual pages and bash completion, and the Python\n"
    "module zvtools.")
# The programs are linked statically and need nothing; the Python module needs
# the C and C++ runtimes (found by dpkg-shlibdeps) and the Python it was built for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ZV_HAVE_PYTHON_MODULE)
  math(EXPR next_minor "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), python3 (<< ${Python_VERSION_MAJOR}.${next_minor})")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_ZV_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)
