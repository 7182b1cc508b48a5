# Installation, mirroring the build tree: the host library in ${libdir}, the modules in
# ${libdir}/hangul-iconv (where the library looks for them, relative to itself), the command in
# ${bindir} with a relative RPATH, the headers, a CMake package, a pkg-config file, the man page
# and the bash completion.

include(CMakePackageConfigHelpers)

set(HANGUL_ICONV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hangul-iconv)

get_target_property(hangul_modules hangul-iconv-modules HANGUL_ICONV_MODULES)
install(TARGETS ${hangul_modules}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${HANGUL_ICONV_MODULE_SUBDIR})

install(TARGETS hangul-iconv-host EXPORT hangul-iconv-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The command finds the library from its own folder, whatever the prefix.
file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(hangul-iconv PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
install(TARGETS hangul-iconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/docs/hangul-iconv.1.in ${PROJECT_BINARY_DIR}/hangul-iconv.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/hangul-iconv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/hangul-iconv/completion.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME hangul-iconv)

install(EXPORT hangul-iconv-targets
  NAMESPACE hangul-iconv::
  FILE hangul-iconv-targets.cmake
  DESTINATION ${HANGUL_ICONV_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/hangul-iconv-config.cmake.in
  ${PROJECT_BINARY_DIR}/hangul-iconv-config.cmake
  INSTALL_DESTINATION ${HANGUL_ICONV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/hangul-iconv-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/hangul-iconv-config.cmake ${PROJECT_BINARY_DIR}/hangul-iconv-config-version.cmake
  DESTINATION ${HANGUL_ICONV_CMAKE_DIR})

# The pkg-config file names its prefix relative to its own folder, so that an install with
# --prefix elsewhere than the configured one still works.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/hangul-iconv.pc.in ${PROJECT_BINARY_DIR}/hangul-iconv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/hangul-iconv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
