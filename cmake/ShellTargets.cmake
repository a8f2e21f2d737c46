# Helpers shared by the folder libraries.
#
#   shell_add_folder_library(NAME SOURCES... [DEPS targets...] [PUBLIC_DEPS targets...])
#
# defines the object library shell_NAME. Its objects are linked into the shared
# libshell (target `libshell`, exported as shell::shell), so a folder library is
# never linked on its own by anything outside the build.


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
  set_property(GLOBAL APPEND PROPERTY SHELL_FOLDER_LIBRARIES ${target})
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
  # The headers use C++20 (std::span, concepts, defaulted ==): a consumer gets
  # the standard with the target instead of having to know it.
  target_compile_features(libshell PUBLIC cxx_std_20)
  get_property(folder_libraries GLOBAL PROPERTY SHELL_FOLDER_LIBRARIES)
  set(public_link "")
  set(private_link "")
  foreach(lib IN LISTS folder_libraries)
    target_sources(libshell PRIVATE $<TARGET_OBJECTS:${lib}>)
    # Carry each folder's own dependencies (curl, sodium, ...) but not the
    # object libraries themselves; what a folder's headers need stays public.
    get_target_property(public_deps ${lib} INTERFACE_LINK_LIBRARIES)
    get_target_property(deps ${lib} LINK_LIBRARIES)
    if(NOT deps)
      set(deps "")
    endif()
    foreach(dep IN LISTS deps)
      if(dep MATCHES "^shell_")
        continue()
      endif()
      if(public_deps AND dep IN_LIST public_deps)
        list(APPEND public_link ${dep})
      else()
        list(APPEND private_link ${dep})
      endif()
    endforeach()
  endforeach()
  # Several folders may share a dependency: the link interface names it once.
  list(REMOVE_DUPLICATES public_link)
  list(REMOVE_DUPLICATES private_link)
  if(public_link)
    list(REMOVE_ITEM private_link ${public_link})
  endif()
  target_link_libraries(libshell PUBLIC ${public_link} Threads::Threads ${CMAKE_DL_LIBS} PRIVATE ${private_link})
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
  # NO_PRETTY_VALUES: a parameterised test is named by its name generator,
  # never by the printed bytes of its parameter.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()
