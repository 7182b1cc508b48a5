# Checks that a built module has no writable data of its own:
#   cmake -DMODULE=path -DTABLE=name -P check_module_sections.cmake
# Every symbol in a writable section (.data, .bss and the like) must be one that the toolchain's
# start files put into every shared library, and the mapping table must be read-only data.

cmake_minimum_required(VERSION 3.25)

set(toolchain_symbols _DYNAMIC _GLOBAL_OFFSET_TABLE_ __TMC_END__ __dso_handle completed.0
    __do_global_dtors_aux_fini_array_entry __frame_dummy_init_array_entry)

execute_process(COMMAND nm ${MODULE} OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${nm_out}")
set(own_writable)
set(table_type)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* ([A-Za-z]) (.+)$")
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(type MATCHES "^[dDbBgGsS]$" AND NOT name IN_LIST toolchain_symbols)
      list(APPEND own_writable "${name} (${type})")
    endif()
    if(name STREQUAL TABLE)
      set(table_type ${type})
    endif()
  endif()
endforeach()
if(own_writable)
  message(FATAL_ERROR "${MODULE} has writable data of its own: ${own_writable}")
endif()
if(NOT table_type STREQUAL "R")
  message(FATAL_ERROR "${MODULE}: ${TABLE} is not read-only data (nm type '${table_type}')")
endif()
message(STATUS "${MODULE}: no writable data of its own; ${TABLE} is read-only")
