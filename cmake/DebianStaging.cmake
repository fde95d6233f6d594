# Run by CPack on the Debian package's staged files before it packs them: Debian wants a
# copyright file and a changelog in the package's doc directory, both compressed the way
# lintian checks (gzip -9 -n, so the same files give the same bytes), and the manual page
# compressed too. The licence's text is in the copyright file, so LICENSE is not repeated.
set(usr ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${usr}/share/doc/textplug)

function(gzip_into source target)
  execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source}: ${failed}")
  endif()
endfunction()

gzip_into(${usr}/share/man/man1/textplug.1 ${usr}/share/man/man1/textplug.1.gz)
file(REMOVE ${usr}/share/man/man1/textplug.1)
gzip_into(${CPACK_TEXTPLUG_CHANGELOG} ${doc}/changelog.gz)
file(COPY_FILE ${CPACK_TEXTPLUG_COPYRIGHT} ${doc}/copyright)
file(REMOVE ${doc}/LICENSE)
