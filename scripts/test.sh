#!/usr/bin/env bash
# Builds and runs every test: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, a bounded fuzzing run, and the aarch64
# cross build with its suite under qemu-user.
#   scripts/test.sh                  everything (about 39 min on 2 cores)
#   JOBS=2 scripts/test.sh           limit parallel jobs (default: all cores)
#   FUZZ_SECONDS=10 scripts/test.sh  fuzz each target 10 s instead of 30
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-30}
start=$SECONDS

# A phase's rough duration is for 2 cores and a fresh build folder.
phase() {
  echo "== $1 (about $2 on 2 cores; $jobs jobs)"
  phase_start=$SECONDS
}
done_in() { echo "== done in $((SECONDS - phase_start)) s"; }

phase "build and test (RelWithDebInfo) in build/test" "11 min"
# Line tables (-g1) are all a failing test's backtrace needs, and they build
# about a third faster than full debug information.
# Warnings are errors here only: a new compiler's new warning must not break
# a user's build, but no warning lands.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300
scripts/skipped_tests.py build/test
done_in

phase "build and test (address + undefined sanitizers) in build/asan" "13 min"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSHELL_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/asan -j "$jobs"
# print_suppressions=0: a suppressed leak is an accepted one, and its report
# would land after a child process's last line, which the app tests read.
# intercept_tls_get_addr=0: this compiler's leak checker records the thread-local
# blocks of libraries opened at run time (Mesa's, the module's) from glibc's
# table, and with some heap layouts it read a slot glibc had not filled as a
# range to scan and crashed at exit ("Tracer caught signal 11", no leak
# reported); the blocks are still scanned as the memory they live in.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600
scripts/skipped_tests.py build/asan
done_in

if [ -x scripts/fuzz.sh ]; then
  phase "fuzz (${fuzz_seconds} s per target) in build/fuzz" "30 s to build, then 3 × ${fuzz_seconds} s"
  JOBS=$jobs scripts/fuzz.sh "$fuzz_seconds"
  done_in
fi
phase "cross build for aarch64 and its suite under qemu-user in build/arm64" "13 min"
# The phone's processor. -O1 without debug information builds about a third
# faster than -O2 and still runs the optimised code paths; the suite's programs
# run under the emulator (cmake/aarch64-linux-gnu.cmake). The x86-64 build of
# the first phase is the other processor its cross-processor tests compare with.
cmake -S . -B build/arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG" "-DSHELL_PEER_BUILD_DIR=$PWD/build/test" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/arm64 -j "$jobs"
ctest --test-dir build/arm64 --output-on-failure -j "$jobs" --timeout 300
scripts/skipped_tests.py build/arm64
done_in

echo "test.sh: all passed in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
