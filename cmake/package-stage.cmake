# Run by CPack between the staging install and the packing of the .deb:
# compresses the manual page and adds /usr/share/doc/vornake as Debian does.
set(root "${CPACK_TEMPORARY_DIRECTORY}")
# vornake, or vornake-scan for the second package.
if(NOT CPACK_VORNAKE_PACKAGE)
  set(CPACK_VORNAKE_PACKAGE vornake)
endif()
set(package ${CPACK_VORNAKE_PACKAGE})
set(doc "${root}/usr/share/doc/${package}")

# A changelog whose newest entry is another version would describe the wrong package.
file(STRINGS "${CPACK_VORNAKE_DEB_FILES}/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^vornake \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/deb/changelog: the newest entry is not version "
                      "${CPACK_PACKAGE_VERSION}: ${top}")
endif()

# Stripped as Debian strips a program: no debugging symbols, and neither the
# compiler's .comment nor the .note section.
execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                        "${root}/usr/bin/${package}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "strip usr/bin/${package} failed")
endif()

file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_VORNAKE_DEB_FILES}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_VORNAKE_DEB_FILES}/changelog" "${doc}/changelog")

# gzip -9n: best compression and no name or time stamp, so the bytes depend
# on the contents alone.
foreach(file "${doc}/changelog" "${root}/usr/share/man/man1/${package}.1")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
