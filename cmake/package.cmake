# Debian package (`make deb`): CPack's DEB generator packs what the install
# rules put in place, under /usr; cmake/package-stage.cmake then adds what
# Debian's policy asks of every package (documentation, compressed pages).
set(VORNAKE_DEB_MAINTAINER "VORNAKE developers <vornake@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# vornake_<version>_<arch>.deb, the architecture as dpkg names it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A named component rather than all of them: an install of everything would
# write build/install_manifest.txt and so replace the one `make uninstall`
# relies on. Install rules without COMPONENT belong to "Unspecified".
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};vornake;Unspecified;/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORNAKE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the binary's shared libraries (dpkg-shlibdeps: libc),
# and names the terminfo library, which the screen loads itself (dlopen) so
# that the command line never loads it: the binary does not list it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libtinfo6")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "menu-driven converter between binary files and hex listings")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VORNAKE is an interactive text-mode program for a Linux terminal that shows
an exact 80x25 PC character screen (code page 437 glyphs, PC colours, blink).
It turns any file into a hex listing with a checksum line, turns a hex listing
back into the binary file and tells whether its checksum agrees, and lists the
files of its drives A to F. The same conversions, and a check of a listing's
checksum, also run from the command line for scripts, pipes and CI.")

# Read by the staging script (CPack passes on only CPACK_ variables).
set(CPACK_VORNAKE_DEB_FILES ${CMAKE_SOURCE_DIR}/packaging/deb)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package-stage.cmake)

include(CPack)

# The second package, vornake-scan (`make deb` where the scanner is built):
# CPack writes one configuration, so the scanner's is that one with what
# differs set after it. Its Depends: vornake of this version and the engine's
# English data, with the libraries dpkg-shlibdeps finds.
if(TARGET vornake-scan)
  file(READ ${CMAKE_BINARY_DIR}/CPackConfig.cmake vornake_cpack_config)
  file(WRITE ${CMAKE_BINARY_DIR}/CPackScanConfig.cmake "${vornake_cpack_config}
set(CPACK_PACKAGE_NAME vornake-scan)
set(CPACK_INSTALL_CMAKE_PROJECTS \"${CMAKE_BINARY_DIR};vornake;scan;/\")
set(CPACK_DEBIAN_PACKAGE_DEPENDS \"vornake (= ${PROJECT_VERSION}), tesseract-ocr-eng\")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"reads printed VORNAKE hex listings back from page images\")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION \"vornake-scan reads the printed pages of a VORNAKE hex listing from page
images (PNG, JPEG, TIFF, PNM) and PDF files with the tesseract OCR engine,
settles the characters it was unsure of by the listing's checksum and line
sums, and writes the listing with a note for each character left to look at
on the page.\")
set(CPACK_VORNAKE_PACKAGE vornake-scan)
")
endif()
