# Every target of the project is built with the same warnings; with TEXTPLUG_WERROR (which CI
# turns on) they are errors, so that a new compiler's new warnings stop no one else's build.
option(TEXTPLUG_WERROR "Treat warnings as errors" OFF)

function(textplug_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wsign-conversion)
  if(TEXTPLUG_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
