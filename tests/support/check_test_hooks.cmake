# Checks the test hooks of a build of a library or program by its symbols (nm -D for the
# exported ones, nm -C for all): with PRESENT off, fails when SO has any symbol matching
# PATTERN; with PRESENT on, fails unless SO exports one, so that the pattern finds them.
foreach(args "-D;--defined-only" "-C")
  execute_process(COMMAND nm ${args} "${SO}" OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm ${args} failed on ${SO}: ${err}")
  endif()
  string(REGEX MATCH "[^\n]*(${PATTERN})[^\n]*" hit "${out}")
  if(PRESENT AND NOT hit AND args MATCHES "-D")
    message(FATAL_ERROR "${SO} exports nothing matching ${PATTERN}")
  elseif(NOT PRESENT AND hit)
    message(FATAL_ERROR "${SO} holds a test hook: ${hit}")
  endif()
endforeach()
