# Run by CPack on the staged files before it builds the .deb: what Debian's policy asks of a
# package beyond the install rules. The programs are stripped as dh_strip does it, manual pages
# and the changelog are compressed with gzip -9n (no name or time stamp, so the same sources give
# the same package), and the copyright file and the changelog go into /usr/share/doc/<package>/.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${stage}/bin")
  message(FATAL_ERROR "no staged files below ${stage}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
endfunction()

file(GLOB programs "${stage}/bin/*")
foreach(program ${programs})
  run(strip --remove-section=.comment --remove-section=.note "${program}")
endforeach()

file(GLOB pages "${stage}/share/man/man*/*.[1-9]")
foreach(page ${pages})
  run(gzip -9nf "${page}")
endforeach()

# The package is not meant for Debian's own archive, so its first changelog entry closes no
# request-for-packaging bug.
set(overrides "${stage}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(WRITE "${overrides}/${CPACK_PACKAGE_NAME}" "${CPACK_PACKAGE_NAME}: initial-upload-closes-no-bugs\n")

set(doc "${stage}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
configure_file("${CPACK_VORNIX_DEB_COPYRIGHT}" "${doc}/copyright" COPYONLY)
configure_file("${CPACK_VORNIX_DEB_CHANGELOG}" "${doc}/changelog.Debian" COPYONLY)
run(gzip -9nf "${doc}/changelog.Debian")
# Whatever the umask of the one who builds: 0755 for folders, 0644 for files.
file(CHMOD "${stage}/share/doc" "${doc}" "${stage}/share/lintian" "${overrides}"
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz" "${overrides}/${CPACK_PACKAGE_NAME}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
