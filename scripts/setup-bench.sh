#!/usr/bin/env bash
# Installs what the benchmarks need on a Debian machine (run as root): the
# keyword peers (Hyperscan, pyahocorasick under Debian's python3) and data
# (the segmenter's dictionary and three packages of Chinese prose); curl for
# the download benchmark; nginx and zstd's tool for the update benchmark; the renderer's peers (SDL2's software renderer, HarfBuzz) and fonts.
set -euo pipefail

packages=(
  cmake g++ pkg-config libfmt-dev nlohmann-json3-dev
  libhyperscan-dev python3 python3-ahocorasick python3-jieba
  curl libbenchmark-dev libcpp-httplib-dev   # the download benchmark and its peer
  nginx libzstd-dev zstd                      # the update benchmark's server, and zstd's tool as its peer
  manpages-zh fortunes-zh libreoffice-help-zh-cn
  # the renderer's benchmark: Google Benchmark, its peers and its fonts
  libbenchmark-dev libharfbuzz-dev libsdl2-dev libfreetype-dev libpng-dev
  fonts-dejavu-core fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  echo "setup-bench.sh: all ${#packages[@]} packages are installed"
  exit 0
fi
echo "setup-bench.sh: installing ${missing[*]}"
echo "setup-bench.sh: (the peers Hyperscan and pyahocorasick, and the Chinese dictionary and prose"
echo "                the data is made of; about 130 MB installed, a minute or two)"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo
start=$SECONDS
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup-bench.sh: installed in $((SECONDS - start)) s"
