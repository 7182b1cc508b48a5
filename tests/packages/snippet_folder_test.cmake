# Configures the project with the system-wide snippet for several install folders and checks
# that the build warns exactly when the snippet would land where the C library never reads it,
# naming the folder it reads (one beside the C library's own gconv-modules).
# Arguments: SOURCE_DIR, WORK_DIR, GENERATOR, C_COMPILER, CXX_COMPILER.

set(warning "which the C library does not read: it reads ([^ \n]+)\\.")

function(configure name)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${name} -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      -DBUILD_TESTING=OFF -DHANGUL_ICONV_GCONV_SNIPPET=ON ${ARGN}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring ${name} failed (${status}):\n${err}")
  endif()
  string(REGEX REPLACE "\n +" " " err "${err}")   # CMake wraps its warnings' lines
  set(err "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})

# The default prefix, /usr/local: glibc never reads /usr/local/lib/gconv/gconv-modules.d.
configure(default-prefix)
if(NOT err MATCHES "${warning}")
  message(FATAL_ERROR "no warning for the snippet under /usr/local:\n${err}")
endif()
set(libc_snippet_dir ${CMAKE_MATCH_1})
if(NOT EXISTS ${libc_snippet_dir}/../gconv-modules)
  message(FATAL_ERROR "the warning names ${libc_snippet_dir}, which is not beside the C library's gconv-modules")
endif()

# The system prefix, and any prefix with the snippet sent to the folder the warning named.
foreach(case "system-prefix;-DCMAKE_INSTALL_PREFIX=/usr"
    "named-folder;-DCMAKE_INSTALL_PREFIX=/opt/hangul-iconv;-DHANGUL_ICONV_GCONV_SNIPPET_DIR=${libc_snippet_dir}")
  configure(${case})
  if(err MATCHES "HANGUL_ICONV_GCONV_SNIPPET")
    message(FATAL_ERROR "a warning for ${case}:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
