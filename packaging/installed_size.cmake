# Run by CPack once the .deb is made (CPACK_POST_BUILD_SCRIPTS): CPack's Installed-Size counts each folder
# at its 4 KiB and the link /usr/bin/valdoro at the size of the program it leads to. The field is set
# again as dpkg-gencontrol counts: each file and link rounded up to KiB, 1 KiB for any other object.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE objects LIST_DIRECTORIES true ${tree}/*)
  list(FILTER objects EXCLUDE REGEX "^${tree}/DEBIAN(/|$)")
  set(kib 1)  # the package's root folder
  foreach(object IN LISTS objects)
    if(IS_SYMLINK ${object})
      math(EXPR kib "${kib} + 1")  # a link's own length is well below 1 KiB
    elseif(IS_DIRECTORY ${object})
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE ${object} bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip -b ${tree} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
