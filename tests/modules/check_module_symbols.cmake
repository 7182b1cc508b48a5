# Checks a built module's dynamic symbols and needed libraries:
#   cmake -DMODULE=path -DEXPORTS="a;b;c" [-DALLOWED_NEEDED="regex"] [-DIGNORED_EXPORTS="regex"]
#         -P check_module_symbols.cmake
# The module must export exactly EXPORTS, besides any that match IGNORED_EXPORTS (those an
# instrumented build adds), and need libc.so.6 (and nothing but ALLOWED_NEEDED).

execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${nm_out}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
if(IGNORED_EXPORTS)
  list(FILTER exported EXCLUDE REGEX "${IGNORED_EXPORTS}")
endif()
list(SORT exported)
set(expected ${EXPORTS})
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${MODULE} exports\n  ${exported}\nexpected\n  ${expected}")
endif()

execute_process(COMMAND readelf -d ${MODULE} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dyn}")
string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" needed "${needed}")
set(unexpected ${needed})
list(REMOVE_ITEM unexpected libc.so.6)
if(ALLOWED_NEEDED)
  list(FILTER unexpected EXCLUDE REGEX "${ALLOWED_NEEDED}")
endif()
list(FIND needed libc.so.6 libc_at)
if(libc_at EQUAL -1 OR NOT "${unexpected}" STREQUAL "")
  message(FATAL_ERROR "${MODULE} needs [${needed}]; only libc.so.6 is allowed")
endif()
message(STATUS "${MODULE}: exports ${exported}; needs ${needed}")
