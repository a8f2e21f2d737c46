#!/usr/bin/env bash
# Installs what the keyword benchmark needs on a Debian machine (run as root):
# the peers (Hyperscan, pyahocorasick under Debian's python3) and the data
# (the segmenter's dictionary and three packages of Chinese prose).
set -euo pipefail

packages=(
  cmake g++ pkg-config libfmt-dev nlohmann-json3-dev libbenchmark-dev
  libhyperscan-dev python3 python3-ahocorasick python3-jieba
  manpages-zh fortunes-zh libreoffice-help-zh-cn
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup-bench.sh: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
