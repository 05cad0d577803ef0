# The Debian package of zeft-cli, made by CPack. Time stamps inside it come
# from SOURCE_DATE_EPOCH (tools/release sets it from the commit), so the same
# commit packs to the same bytes.
include(GNUInstallDirs)

set(ZEFT_DEB_DOC ${CMAKE_INSTALL_DATADIR}/doc/zeft-cli)
set(ZEFT_PACKAGING ${CMAKE_SOURCE_DIR}/packaging/debian)

# Debian wants the manual page and the changelog compressed, without the
# name and time gzip would otherwise store.
function(zeft_gzip source output)
  add_custom_command(OUTPUT ${output}
      COMMAND gzip -9nc ${source} > ${output}
      DEPENDS ${source} VERBATIM)
endfunction()
zeft_gzip(${CMAKE_SOURCE_DIR}/docs/zeft-cli.1 ${CMAKE_BINARY_DIR}/zeft-cli.1.gz)
zeft_gzip(${CMAKE_SOURCE_DIR}/docs/zeft-slurm.1 ${CMAKE_BINARY_DIR}/zeft-slurm.1.gz)
zeft_gzip(${ZEFT_PACKAGING}/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_target(zeft-cli-docs ALL
    DEPENDS ${CMAKE_BINARY_DIR}/zeft-cli.1.gz ${CMAKE_BINARY_DIR}/zeft-slurm.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)

install(TARGETS zeft-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Slurm split, a script: the nodes run the zeft-cli beside it.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/src/cli/zeft-slurm DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/zeft-cli.1.gz ${CMAKE_BINARY_DIR}/zeft-slurm.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZEFT_PACKAGING}/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${ZEFT_DEB_DOC})
# tools/release names the library versions it built with, so a release can be built again.
if(ZEFT_BUILT_FROM)
  install(FILES ${ZEFT_BUILT_FROM} DESTINATION ${ZEFT_DEB_DOC} RENAME BUILT-FROM)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeft-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "ZEFT developers <zeft-developers@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "average two sequences of numbered BMP, PNG, TIFF or OpenEXR frames")
set(CPACK_PACKAGE_DESCRIPTION
"zeft-cli reads the frames NNNNNNNN.bmp (24-bit BMP), .png, .tif or .exr of a
range of numbers from two folders, replaces every sample by the mean of the
two at the file's own depth (integers rounded down) and saves the result
under the same name in a third folder, with the first folder's metadata.
Outputs replace existing files atomically; a stopped or failed run resumes
from the number it prints last. zeft-slurm splits a long range into the
parts of one Slurm job array.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zeft-slurm submits with Slurm's commands where they are installed.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS slurm-client)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
include(CPack)
