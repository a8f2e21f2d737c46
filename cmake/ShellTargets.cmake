# Helpers shared by the folder libraries.
#
#   shell_add_folder_library(NAME SOURCES... [USES folders...] [DEPS targets...] [PUBLIC_DEPS targets...])
#
# defines the object library shell_NAME. Its objects are linked into the shared
# libshell (target `libshell`, exported as shell::shell), so a folder library is
# never linked on its own by anything outside the build.
#
# USES names the library folders (as in SHELL_FOLDERS: core, engine/ui, ...)
# whose headers this folder includes: shell_NAME links their libraries, and the
# layer check (shell_add_layer_check, cmake/CheckLayers.cmake) fails the build
# on an include of a folder that is not linked, or on a link to a folder that
# is not listed before this one.


function(shell_add_folder_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES;DEPS;PUBLIC_DEPS" ${ARGN})
  set(target shell_${name})
  add_library(${target} OBJECT ${ARG_SOURCES})
  foreach(folder IN LISTS ARG_USES)
    string(REPLACE "/" "_" used "${folder}")
    # PUBLIC: a folder's headers include the headers of the folders it uses.
    target_link_libraries(${target} PUBLIC shell_${used})
  endforeach()
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/shell>)
  target_link_libraries(${target} PRIVATE shell_warnings)
  if(ARG_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  endif()
  if(ARG_PUBLIC_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY SHELL_FOLDER_LIBRARIES ${target})
endfunction()

# The layers as linked: for each folder of SHELL_FOLDERS the folders its library
# links (read back from the targets, so that the check sees the real links),
# written where CheckLayers.cmake reads them. The apps and the module link
# libshell, the whole library: they are open to every folder.
function(shell_write_layers file)
  set(content "set(SHELL_LAYER_FOLDERS ${SHELL_FOLDERS})\nset(SHELL_LAYER_OPEN module apps)\n")
  foreach(folder IN LISTS SHELL_FOLDERS)
    string(REPLACE "/" "_" key "${folder}")
    set(uses "")
    if(TARGET shell_${key})
      get_target_property(links shell_${key} LINK_LIBRARIES)
      foreach(link IN LISTS links)
        foreach(candidate IN LISTS SHELL_FOLDERS)
          string(REPLACE "/" "_" candidate_key "${candidate}")
          if(link STREQUAL "shell_${candidate_key}")
            list(APPEND uses "${candidate}")
          endif()
        endforeach()
      endforeach()
    endif()
    string(APPEND content "set(SHELL_LAYER_USES_${key} ${uses})\n")
  endforeach()
  file(WRITE ${file} "${content}")
endfunction()

# Runs the layer check whenever a source of the library's folders, the apps or
# the module changes, before libshell links: a wrong include fails the build.
function(shell_add_layer_check)
  set(layers ${PROJECT_BINARY_DIR}/shell_layers.cmake)
  shell_write_layers(${layers})
  set(sources "")
  foreach(folder IN LISTS SHELL_FOLDERS ITEMS module apps)
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    list(APPEND sources ${folder_sources})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  set(stamp ${PROJECT_BINARY_DIR}/shell_layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DLAYERS_FILE=${layers}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${layers} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that each folder includes only the folders it links"
    VERBATIM)
  add_custom_target(shell_layers ALL DEPENDS ${stamp})
  add_dependencies(libshell shell_layers)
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

# The precompiled headers every suite reuses: the suites share their compile
# options and definitions, so one header image serves them all.
function(shell_add_test_pch)
  # An executable, as the suites are (position-independent executable code).
  add_executable(shell_test_pch ${PROJECT_SOURCE_DIR}/tests/test_pch.cpp)
  target_link_libraries(shell_test_pch PRIVATE libshell GTest::gtest GTest::gtest_main GTest::gmock shell_warnings
                        nlohmann_json::nlohmann_json)
  target_compile_definitions(shell_test_pch PRIVATE
    SHELL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    SHELL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_precompile_headers(shell_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
endfunction()

# A GoogleTest suite registered with ctest, one ctest test per TEST.
function(shell_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE libshell GTest::gtest GTest::gtest_main GTest::gmock shell_warnings ${ARG_DEPS})
  # Most of a test object is GoogleTest's and JSON's headers: parsed once, in
  # shell_test_pch (tests/CMakeLists.txt), for every suite.
  if(TARGET shell_test_pch)
    target_precompile_headers(${name} REUSE_FROM shell_test_pch)
  endif()
  target_compile_definitions(${name} PRIVATE
    SHELL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    SHELL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # NO_PRETTY_VALUES: a parameterised test is named by its name generator,
  # never by the printed bytes of its parameter.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()
