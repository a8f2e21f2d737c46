# Cross build for 64-bit Arm Linux, the phone's processor, with Debian's
# cross compilers and the :arm64 (multiarch) libraries that scripts/setup.sh
# installs. Programs of the build, tests included, run under qemu-user:
#
#   cmake -S . -B build/arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
#   cmake --build build/arm64 && ctest --test-dir build/arm64
#
# Settings (cache variables):
#   SHELL_CROSS_ROOT  where setup.sh unpacked the :arm64 packages that cannot be
#                     installed beside their x86-64 twins (OpenCC's runtime);
#                     default /opt/shell-cross/aarch64-linux-gnu
#
# There is no binfmt handler on the build machines: every aarch64 program goes
# through the emulator explicitly (CMAKE_CROSSCOMPILING_EMULATOR, also used by
# ctest, gtest discovery and the build's own custom commands). The emulator is
# plain `qemu-aarch64` with the multiarch loader of libc6:arm64; pointing it at
# the cross compiler's own folder (-L /usr/aarch64-linux-gnu) pairs that ld.so
# with the multiarch libc and hangs every program that starts a thread.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(SHELL_QEMU_AARCH64 qemu-aarch64)
if(NOT SHELL_QEMU_AARCH64)
  message(FATAL_ERROR "qemu-aarch64 not found: scripts/setup.sh installs qemu-user")
endif()

set(SHELL_CROSS_ROOT /opt/shell-cross/aarch64-linux-gnu CACHE PATH
    "Unpacked :arm64 packages that cannot be installed beside the x86-64 ones")
set(shell_cross_libdir ${SHELL_CROSS_ROOT}/usr/lib/aarch64-linux-gnu)
if(NOT EXISTS ${shell_cross_libdir}/libopencc.so AND NOT EXISTS /usr/lib/aarch64-linux-gnu/libopencc.so)
  message(FATAL_ERROR "no OpenCC for aarch64 in ${shell_cross_libdir}: scripts/setup.sh unpacks it there")
endif()

# The build tree's programs find the unpacked libraries by their run path; an
# installed one (the install tests) has only its own, so the emulator hands
# the folder to the program it runs (-E sets the program's environment).
set(CMAKE_CROSSCOMPILING_EMULATOR ${SHELL_QEMU_AARCH64} -E LD_LIBRARY_PATH=${shell_cross_libdir})

# pkg-config answers for aarch64 only: its own folders, never x86-64's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig:${shell_cross_libdir}/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# libshell needs the unpacked OpenCC; the linker must find it again behind
# libshell when it links the executables.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,-rpath-link,${shell_cross_libdir}")
endforeach()
