# The layer check: every #include "folder/..." in a folder of the library
# names a folder that the folder's library links (or the folder itself), and
# every folder links only folders listed before it, so the list is the
# dependency order and no two folders reach each other.
#
#   cmake -DSOURCE_DIR=<tree> -DLAYERS_FILE=<layers.cmake> -P CheckLayers.cmake
#
# LAYERS_FILE sets SHELL_LAYER_FOLDERS (the folders, bottom up),
# SHELL_LAYER_USES_<folder> for each (the folders its library links; "/"
# read as "_") and SHELL_LAYER_OPEN (folders above the library, such as the
# apps, that link all of it and may include any of its folders). The build
# writes it from the targets' own links (cmake/ShellTargets.cmake), so what is
# checked is what is linked. A file belongs to the longest folder that
# contains it (engine/ui/x.h to engine/ui, not engine); an include that names
# no folder (a system header, a header beside the file) is not checked.
# Every fault is listed, then the script fails.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT LAYERS_FILE)
  message(FATAL_ERROR "CheckLayers: pass -DSOURCE_DIR=<tree> -DLAYERS_FILE=<file>")
endif()
include(${LAYERS_FILE})

set(all_folders ${SHELL_LAYER_FOLDERS} ${SHELL_LAYER_OPEN})
# The folder a path belongs to, or "" when none.
function(owner_of path out)
  set(best "")
  string(LENGTH "${best}" best_length)
  foreach(folder IN LISTS all_folders)
    string(LENGTH "${folder}" length)
    if((path STREQUAL folder OR path MATCHES "^${folder}/") AND length GREATER best_length)
      set(best "${folder}")
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(faults "")
# Links go downwards only.
set(below "")
foreach(folder IN LISTS SHELL_LAYER_FOLDERS)
  string(REPLACE "/" "_" key "${folder}")
  foreach(used IN LISTS SHELL_LAYER_USES_${key})
    if(NOT used IN_LIST below)
      string(APPEND faults "  ${folder} links ${used}, which is not a folder listed before it\n")
    endif()
  endforeach()
  list(APPEND below "${folder}")
endforeach()

set(checked 0)
foreach(folder IN LISTS all_folders)
  string(REPLACE "/" "_" key "${folder}")
  if(folder IN_LIST SHELL_LAYER_OPEN)
    set(allowed ${SHELL_LAYER_FOLDERS})
  else()
    set(allowed ${SHELL_LAYER_USES_${key}})
  endif()
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp
       ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.c)
  foreach(file IN LISTS files)
    owner_of("${file}" home)
    if(NOT home STREQUAL folder)
      continue()  # in a folder of its own below this one
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      owner_of("${header}" target)
      if(target STREQUAL "" OR target STREQUAL folder OR target IN_LIST allowed)
        continue()
      endif()
      string(REPLACE "/" "_" target_key "${target}")
      if(folder IN_LIST SHELL_LAYER_OPEN)
        string(APPEND faults "  ${file} includes \"${header}\" (folder ${target}), which is not a folder of the library\n")
      else()
        string(APPEND faults "  ${file} includes \"${header}\" (folder ${target}), but shell_${key} does not link shell_${target_key}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Layer check failed: a folder may include only the folders its library links, and link only folders below it.\n${faults}Link the folder (USES in its shell_add_folder_library) if it belongs below, or move the code to the layer that may use it.")
endif()
list(LENGTH all_folders folder_count)
message(STATUS "Layer check: ${checked} files in ${folder_count} folders include only what their folders link")
