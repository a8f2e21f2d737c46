# Helpers shared by the folder libraries.
#
#   shell_add_folder_library(NAME SOURCES... [DEPS targets...] [PUBLIC_DEPS targets...])
#
# defines the object library shell_NAME. Its objects are linked into the shared
# libshell (target `libshell`, exported as shell::shell), so a folder library is
# never linked on its own by anything outside the build.

set(SHELL_FOLDER_LIBRARIES "" CACHE INTERNAL "")

function(shell_add_folder_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  set(target shell_${name})
  add_library(${target} OBJECT ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/shell>)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(ARG_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  endif()
  if(ARG_PUBLIC_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS})
  endif()
  set(SHELL_FOLDER_LIBRARIES ${SHELL_FOLDER_LIBRARIES} ${target} CACHE INTERNAL "")
endfunction()

# libshell: every folder library's objects in one shared library.
function(shell_link_library)
  add_library(libshell SHARED)
  add_library(shell::shell ALIAS libshell)
  set_target_properties(libshell PROPERTIES
    OUTPUT_NAME shell EXPORT_NAME shell
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(libshell PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/shell>)
  foreach(lib ${SHELL_FOLDER_LIBRARIES})
    target_sources(libshell PRIVATE $<TARGET_OBJECTS:${lib}>)
    # Carry each folder's own link dependencies (curl, sodium, ...) but not the
    # object library itself.
    get_target_property(deps ${lib} LINK_LIBRARIES)
    if(deps)
      foreach(dep ${deps})
        if(NOT dep MATCHES "^shell_")
          target_link_libraries(libshell PRIVATE ${dep})
        endif()
      endforeach()
    endif()
  endforeach()
  target_link_libraries(libshell PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

# A GoogleTest suite registered with ctest, one ctest test per TEST.
function(shell_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE libshell GTest::gtest GTest::gtest_main GTest::gmock ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_compile_definitions(${name} PRIVATE
    SHELL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    SHELL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
