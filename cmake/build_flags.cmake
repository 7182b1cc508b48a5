# The project's build flags, each an INTERFACE target that every target of the project links
# (through hangul_build_flags), so that nothing leaks into a project that adds hangul-iconv as a
# subdirectory and each target shows what it is built with.

option(HANGUL_ICONV_WERROR "Treat compiler warnings as errors (the CI presets turn this on)" OFF)
set(HANGUL_ICONV_SANITIZERS "" CACHE STRING
  "Build everything, the modules too, with these sanitizers, as for -fsanitize= (e.g. address,undefined)")

add_library(hangul_warnings INTERFACE)
target_compile_options(hangul_warnings INTERFACE -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
if(HANGUL_ICONV_WERROR)
  target_compile_options(hangul_warnings INTERFACE -Werror)
endif()

add_library(hangul_sanitizers INTERFACE)
if(HANGUL_ICONV_SANITIZERS)
  target_compile_options(hangul_sanitizers INTERFACE
    -fsanitize=${HANGUL_ICONV_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(hangul_sanitizers INTERFACE -fsanitize=${HANGUL_ICONV_SANITIZERS})
endif()

# Coverage feedback from every part, the modules most of all; only the fuzz targets link the
# libFuzzer driver.
add_library(hangul_fuzz_coverage INTERFACE)
if(HANGUL_ICONV_BUILD_FUZZ)
  target_compile_options(hangul_fuzz_coverage INTERFACE -fsanitize=fuzzer-no-link)
endif()

add_library(hangul_build_flags INTERFACE)
target_link_libraries(hangul_build_flags INTERFACE hangul_warnings hangul_sanitizers hangul_fuzz_coverage)
