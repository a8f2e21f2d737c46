# cmake --install: libshell, its headers and a CMake package, so that another
# project can do find_package(shell) and link shell::shell.
include(CMakePackageConfigHelpers)

install(TARGETS libshell EXPORT shellTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Each folder's own headers (not its subfolders': they are folders of the list
# themselves; the module SDK header is the engine's); named one by one, so that a folder
# without headers is not created. bridge/android_jni.h needs the JDK's jni.h,
# which a consumer need not have: the JNI binding's header stays private.
foreach(dir IN LISTS SHELL_FOLDERS)
  file(GLOB headers ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  list(REMOVE_ITEM headers ${PROJECT_SOURCE_DIR}/bridge/android_jni.h)
  if(headers)
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/shell/${dir})
  endif()
endforeach()

install(EXPORT shellTargets NAMESPACE shell:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/shell)
configure_package_config_file(cmake/shellConfig.cmake.in
  ${PROJECT_BINARY_DIR}/shellConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/shell)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/shellConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/shellConfig.cmake ${PROJECT_BINARY_DIR}/shellConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/shell)
