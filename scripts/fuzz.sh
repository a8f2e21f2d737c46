#!/usr/bin/env bash
# Builds the keyword engine's, the picture loading's and the chat markup's libFuzzer targets with clang (ASan + UBSan) in
# their own build folder and runs each for SECONDS seconds. Fails on the first
# finding; the crashing input is kept under $BUILD/fuzz/artifacts/.
#
#   scripts/fuzz.sh [SECONDS]         (default 60)
#   SHELL_FUZZ_BUILD_DIR=...   build folder (default build/fuzz); JOBS=N compile jobs (4)
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${SHELL_FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=${JOBS:-4}

mkdir -p "$build"
start=$SECONDS
echo "fuzz.sh: building the fuzz targets with clang (ASan + UBSan) in $build"
echo "fuzz.sh: (about 30 s on 2 cores for a fresh folder; log in $build/fuzz-build.log)"
if ! { CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSHELL_BUILD_FUZZ=ON -DSHELL_BUILD_TESTS=OFF &&
  cmake --build "$build" --target keywords_load_fuzzer keywords_build_fuzzer keywords_fuzz_seeds \
    render_sprite_sheet_fuzzer chat_markup_fuzzer -j"$jobs"; } \
  >"$build/fuzz-build.log" 2>&1; then
  tail -n 40 "$build/fuzz-build.log" >&2
  echo "fuzz.sh: build failed; full log in $build/fuzz-build.log" >&2
  exit 1
fi

echo "fuzz.sh: built in $((SECONDS - start)) s"

work=$build/fuzz
rm -rf "$work/seeds"
echo "fuzz.sh: writing the seed inputs"
"$build/fuzz/keywords_fuzz_seeds" "$work/seeds"
mkdir -p "$work/artifacts"

for target in load build; do
  corpus=$work/corpus/$target
  mkdir -p "$corpus"
  echo "== fuzzing $target for ${seconds}s (libFuzzer is silent until then; log in $work/$target.log)"
  # -max_len bounds the build target's input so expansion stays small; Load
  # inputs may be as large as a saved automaton.
  max_len=512
  [[ $target == load ]] && max_len=400000
  "$build/fuzz/keywords_${target}_fuzzer" "$corpus" "$work/seeds/$target" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-" >"$work/$target.log" 2>&1 &&
    status=0 || status=$?
  grep -E '^(INFO: Seed|#[0-9]+ +DONE|stat::|==[0-9]+==|SUMMARY|.*runtime error)' "$work/$target.log" | tail -n 20
  if [[ $status -ne 0 ]]; then
    echo "fuzz.sh: $target fuzzer found a problem (exit $status); see $work/artifacts/" >&2
    exit 1
  fi
done
# Sprite sheets: region list, a zero byte, the picture (seeds from the test data).
corpus=$work/corpus/sprite_sheet
seeds=$work/seeds/sprite_sheet
mkdir -p "$corpus" "$seeds"
{ cat "$root/tests/data/render/icons.json"; printf '\0'; cat "$root/tests/data/render/icons.png"; } >"$seeds/icons"
{ printf '{"sprites":[{"name":"s","x":60,"y":0,"w":8,"h":8}]}\0'; cat "$root/tests/data/render/icons.png"; } >"$seeds/outside"
# Its inputs are small and libpng is fuzzed upstream: half the time, at most 30 s.
sheet_seconds=$(( seconds / 2 < 30 ? seconds / 2 : 30 ))
(( sheet_seconds > 0 )) || sheet_seconds=1
echo "== fuzzing sprite_sheet for ${sheet_seconds}s"
"$build/fuzz/render_sprite_sheet_fuzzer" "$corpus" "$seeds" -max_total_time="$sheet_seconds" -timeout=30 \
  -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/artifacts/sprite_sheet-" \
  >"$work/sprite_sheet.log" 2>&1 && status=0 || status=$?
grep -E '^(INFO: Seed|#[0-9]+ +DONE|stat::|==[0-9]+==|SUMMARY|.*runtime error)' "$work/sprite_sheet.log" | tail -n 20
if [[ $status -ne 0 ]]; then
  echo "fuzz.sh: sprite_sheet fuzzer found a problem (exit $status); see $work/artifacts/" >&2
  exit 1
fi
# Chat markup from other players: the fast paths against the plain path, as
# long as the picture target (seeds: the header's and the tests' examples).
corpus=$work/corpus/chat_markup
seeds=$work/seeds/chat_markup
mkdir -p "$corpus" "$seeds"
printf '%s' 'ab<href data=name=Tom color=red id=7 />c' >"$seeds/link"
printf '%s' '<quad name=smile size=24 width=1 />hi<quad name=cat size=24 width=1 />' >"$seeds/images"
printf '%s' '<quad <href data="name=name=x color=red" /> size=1 width=1 /><quad name=b size=2 width=2 />' >"$seeds/merged"
printf '%s' '<href data=name=x <quad name=a>b size=1 width=1 /> />' >"$seeds/collapsed"
printf '%s' '<color=red>x</color><href data=name=Tom x /><quad name=a size=10 width=1 />' >"$seeds/sender"
echo "== fuzzing chat_markup for ${sheet_seconds}s"
"$build/fuzz/chat_markup_fuzzer" "$corpus" "$seeds" -max_total_time="$sheet_seconds" -timeout=30 \
  -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/chat_markup-" \
  >"$work/chat_markup.log" 2>&1 && status=0 || status=$?
grep -E '^(INFO: Seed|#[0-9]+ +DONE|stat::|==[0-9]+==|SUMMARY|.*runtime error)' "$work/chat_markup.log" | tail -n 20
if [[ $status -ne 0 ]]; then
  echo "fuzz.sh: chat_markup fuzzer found a problem (exit $status); see $work/artifacts/" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
