#!/usr/bin/env bash
# The benchmarks in one command: installs what they need, builds in Release in
# their own folder, prepares the keyword data once (cached in the build
# folder) and runs every measurement, printing throughputs, ratios and
# targets: the keyword engine (first the 50,000-word rows, then the full
# dictionary's: growth curve, build, file, load, scans, the command-line tool
# and the normaliser), the module download against curl (about ten seconds),
# a typical update from nginx (update-bench: patch against whole module,
# applying against a 1 MB/s download, publish time against zstd's tool),
# the renderer (render-bench), rich text (richtext-bench), one frame of a
# scrolling VirtualList against a plain scroll view (virtual-list-bench, under
# a minute), one frame of the UI layer (ui-bench), one frame of the
# sample module's chat screen (chat-screen-bench), then the GPU renderer's
# CPU side, draw calls and uploads (gl-bench, twice: llvmpipe and no-op driver).
#
#   scripts/bench.sh [--reps N] [--py-reps N]     SHELL_BENCH_FULL=0 skips the full rows
#   scripts/bench.sh widgets                      only virtual-list-bench
#   SHELL_BENCH_BUILD_DIR=...   build folder (default build/bench); JOBS=N compile jobs (4)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${SHELL_BENCH_BUILD_DIR:-$root/build/bench}
jobs=${JOBS:-4}
only_widgets=false
if [[ ${1:-} == widgets ]]; then only_widgets=true; shift; fi

"$root/scripts/setup-bench.sh"

mkdir -p "$build"
start=$SECONDS
echo "bench.sh: building every benchmark (Release) in $build"
echo "bench.sh: (a few minutes on 2 cores for a fresh folder; log in $build/bench-build.log)"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSHELL_BUILD_BENCH=ON -DSHELL_BUILD_TESTS=OFF &&
  cmake --build "$build" --target benchmarks -j"$jobs"; } >"$build/bench-build.log" 2>&1; then
  tail -n 40 "$build/bench-build.log" >&2
  echo "bench.sh: build failed; full log in $build/bench-build.log" >&2
  exit 1
fi
echo "bench.sh: built in $((SECONDS - start)) s"

# The frame benchmarks run with address-space randomisation off where setarch
# allows it: where the heap and the stack land moves a frame's time by up to a
# third from run to run with the same instructions executed, enough to flip a
# ratio's verdict.
fixed_layout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then fixed_layout=(setarch "$(uname -m)" -R); fi

list_bench() {
  echo "== virtual lists: one frame of a 4 x 3 pool over 100 to 1,000,000 items vs 1,000 instantiated cells; the variable-height list over 100 and 1,000,000 items and its append"
  "${fixed_layout[@]}" "$build/virtual-list-bench"
}
if $only_widgets; then
  list_bench
  exit
fi

# The data depends only on the installed packages and the preparation script.
data=$build/bench-data
stamp=$(sha256sum "$root/bench/prepare_data.py" | cut -c1-16)
if [[ ! -f $data/stamp || $(cat "$data/stamp") != "$stamp" ]]; then
  echo "bench.sh: preparing data in $data (about 10 s, once)"
  rm -rf "$data"
  /usr/bin/python3 "$root/bench/prepare_data.py" "$data"
  echo "$stamp" >"$data/stamp"
fi

status=0
echo "bench.sh: the keyword engine (about 4 min, most of it in pyahocorasick)"
"$build/keyword-bench" run "$data" "$@" || status=$?
if [[ ${SHELL_BENCH_FULL:-1} != 0 ]]; then
  echo
  echo "bench.sh: the full dictionary (several minutes: each build is measured in its own process)"
  "$build/keyword-bench" full "$data" || status=$?
fi
echo "bench.sh: the module download: a 50 MB module over loopback, shell against curl"
"$build/download-bench" || status=$?
echo
echo "bench.sh: a typical update from nginx: patch against whole module, apply against a 1 MB/s download, publish time (about 15 s)"
"$build/update-bench" || status=$?
echo
echo "== renderer: frame vs SDL2 (SDL_RenderGeometry and SDL_RenderCopyF), a memcpy and a clear of the frame, interleaved; text layout vs HarfBuzz"
"${fixed_layout[@]}" "$build/render-bench" --benchmark_color=false || status=$?
echo
echo "== rich text: ChatText against Text (medians of 10 runs; the verdict is on both timed in one loop); OutLineText's allocations per glyph"
"${fixed_layout[@]}" "$build/richtext-bench" --benchmark_color=false --benchmark_repetitions=10 --benchmark_report_aggregates_only=true || status=$?
echo
list_bench || status=$?
echo
echo "== UI layer: one frame's layout and mesh rebuilds of 1,000 elements, clean against dirty"
"${fixed_layout[@]}" "$build/ui-bench" --benchmark_color=false || status=$?
echo
echo "== the sample module's chat screen: one frame and its share per subsystem"
"${fixed_layout[@]}" "$build/chat-screen-bench" --benchmark_color=false || status=$?
echo
echo "== GPU renderer: the CPU side of a frame against the software renderer's whole frame; draw calls; uploads once warm"
echo "   (first on llvmpipe, an upper bound; then on Mesa's no-op driver, where the CPU target is judged)"
"${fixed_layout[@]}" "$build/gl-bench" --benchmark_color=false || status=$?
GALLIUM_NOOP=1 GALLIUM_THREAD=0 "${fixed_layout[@]}" "$build/gl-bench" --benchmark_color=false || status=$?
exit $status
