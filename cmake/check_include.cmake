# Compiles SOURCE, a file of one include of HEADER, with the include folders listed in
# DIRS_FILE, and stops the build unless HEADER is as EXPECTED: seen (it compiles) or refused
# (not found). On success it touches STAMP.
file(READ ${DIRS_FILE} dirs)
set(flags)
foreach(dir IN LISTS dirs)
  list(APPEND flags -I${dir})
endforeach()
execute_process(COMMAND ${COMPILER} -std=c++17 -fPIC -fsyntax-only ${flags} ${SOURCE}
                RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
string(REPLACE "." "\\." not_found "${HEADER}: No such file or directory")
if(EXPECTED STREQUAL "seen" AND NOT result EQUAL 0)
  message(FATAL_ERROR "layer rule ${NAME}: ${LAYER} must see ${HEADER}, and does not:\n${errors}")
elseif(EXPECTED STREQUAL "refused" AND (result EQUAL 0 OR NOT errors MATCHES "${not_found}"))
  message(FATAL_ERROR "layer rule ${NAME}: ${LAYER} must not see ${HEADER}, and does:\n${errors}")
endif()
file(TOUCH ${STAMP})
