# Tests that start one of the build's programs as a process.
#
#   shell_test_program(TARGET OUT_VAR)
#
# sets OUT_VAR to the path a test runs TARGET by: the program itself, or in a
# cross build a small script that runs it under CMAKE_CROSSCOMPILING_EMULATOR.
# Without a binfmt handler the kernel cannot start an aarch64 program, but it
# starts a script, and the emulator then keeps the process id, the arguments,
# the environment and the exit status, so a test needs no change of its own.
function(shell_test_program target out)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${out} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(emulator "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND emulator "'${word}' ")
  endforeach()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(wrapper ${PROJECT_BINARY_DIR}/emulated/${name})
  set(${out} ${wrapper} PARENT_SCOPE)
  get_property(done GLOBAL PROPERTY SHELL_TEST_PROGRAM_${target})
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY SHELL_TEST_PROGRAM_${target} ON)
  file(GENERATE OUTPUT ${wrapper}
    CONTENT "#!/bin/sh\n# ${name} for ${CMAKE_SYSTEM_PROCESSOR}, run under the emulator.\nexec ${emulator}'$<TARGET_FILE:${target}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# Tells a test that it runs under the emulator (SHELL_TEST_EMULATED names the
# processor), so that one that cannot work there skips with its reason.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_compile_definitions(SHELL_TEST_EMULATED="${CMAKE_SYSTEM_PROCESSOR}")
endif()

# A test that this build cannot run, registered so that ctest lists it as
# skipped and its output says why, instead of leaving it out unseen.
function(shell_add_skipped_test name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped on ${CMAKE_SYSTEM_PROCESSOR}: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped on ")
endfunction()
