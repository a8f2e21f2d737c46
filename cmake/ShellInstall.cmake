# cmake --install: libshell, its headers and a CMake package, so that another
# project can do find_package(shell) and link shell::shell.
include(CMakePackageConfigHelpers)

install(TARGETS libshell EXPORT shellTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Header files one by one, so that folders without headers are not created.
# bridge/android_jni.h needs the JDK's jni.h, which a consumer need not have:
# the JNI binding's header stays private.
foreach(dir core engine keywords launcher bridge module)
  file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  list(REMOVE_ITEM headers bridge/android_jni.h)
  foreach(header IN LISTS headers)
    get_filename_component(header_dir ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/shell/${header_dir})
  endforeach()
endforeach()

install(EXPORT shellTargets NAMESPACE shell:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/shell)
configure_package_config_file(cmake/shellConfig.cmake.in
  ${PROJECT_BINARY_DIR}/shellConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/shell)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/shellConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/shellConfig.cmake ${PROJECT_BINARY_DIR}/shellConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/shell)
