# Installs the build into a fresh prefix, builds and runs a C and a C++ consumer found with
# find_package, checks the pkg-config file, runs the installed command and the installed Python
# package, with no variable pointing at any folder.
# Arguments: BUILD_DIR, CONSUMER_DIR, WORK_DIR, GENERATOR, C_COMPILER, CXX_COMPILER, SAMPLE, and SANITIZERS
# (those the build was made with, which the consumer then needs as well), GCONV_NAME (the
# name the gconv bridge registers, empty when it is not built), and PYTHON, PYTHON_DIR and
# PYTHON_ENVIRONMENT (the interpreter of the Python package, empty when it is not built, the
# folder below the prefix it is installed in, and what the interpreter's environment needs).

function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=HANGUL_ICONV_MODULE_DIR ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}: got '${actual}', expected '${expected}'")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file include/hangul_iconv.h include/hangul_iconv.hpp include/hangul_iconv_version.h share/man/man1/hangul-iconv.1
    share/bash-completion/completions/hangul-iconv)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB modules RELATIVE ${prefix} ${prefix}/lib*/hangul-iconv/*.so)
list(LENGTH modules module_count)
expect("installed modules ${modules}" ${module_count} 3)

set(sanitizer_flags)
if(SANITIZERS)
  foreach(flags CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS)
    list(APPEND sanitizer_flags -D${flags}=-fsanitize=${SANITIZERS})
  endforeach()
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    ${sanitizer_flags})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
foreach(consumer consumer consumer_c)
  run(${WORK_DIR}/consumer/${consumer})
  expect("${consumer} output" "${out}" "EAB080\n")
endforeach()

file(GLOB pc_dir LIST_DIRECTORIES true ${prefix}/lib*/pkgconfig)
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG} --cflags --libs hangul-iconv)
  file(REAL_PATH ${prefix} real_prefix)
  string(REGEX MATCH "-I([^ \n]+)" include_flag "${out}")
  file(REAL_PATH ${CMAKE_MATCH_1} include_dir)
  expect("pkg-config include folder" "${include_dir}" "${real_prefix}/include")
endif()

run(${prefix}/bin/hangul-iconv -f CP949 -t UTF-8 ${SAMPLE})
file(WRITE ${WORK_DIR}/sample.utf8 "${out}")
set(sample_utf8 "${out}")
run(${prefix}/bin/hangul-iconv -f UTF-8 -t CP949 -o ${WORK_DIR}/round-trip.txt ${WORK_DIR}/sample.utf8)
file(SHA256 ${SAMPLE} expected_hash)
file(SHA256 ${WORK_DIR}/round-trip.txt actual_hash)
expect("installed command round trip" ${actual_hash} ${expected_hash})

# The gconv bridge beside the installed modules, found there by the C library's iconv(1) through
# GCONV_PATH alone (an instrumented bridge cannot load into the uninstrumented iconv(1)).
if(GCONV_NAME)
  file(GLOB gconv_dir LIST_DIRECTORIES true ${prefix}/lib*/hangul-iconv/gconv)
  foreach(file hangul-gconv.so gconv-modules)
    if(NOT EXISTS ${gconv_dir}/${file})
      message(FATAL_ERROR "not installed: hangul-iconv/gconv/${file}")
    endif()
  endforeach()
  find_program(LIBC_ICONV iconv)
  if(LIBC_ICONV AND NOT SANITIZERS)
    run(${CMAKE_COMMAND} -E env GCONV_PATH=${gconv_dir} ${LIBC_ICONV} -f ${GCONV_NAME} -t UTF-8 ${SAMPLE})
    expect("iconv(1) through the installed bridge" "${out}" "${sample_utf8}")
  endif()
endif()

# The Python package in the interpreter's folder below the prefix, finding the installed library
# from its own folder.
if(PYTHON)
  run(${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1 ${PYTHON_ENVIRONMENT}
      ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/python_consumer.py ${prefix} ${SAMPLE} ${WORK_DIR}/python.utf8)
  file(READ ${WORK_DIR}/python.utf8 python_utf8)
  expect("convert_file of the installed Python package" "${python_utf8}" "${sample_utf8}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
