#!/usr/bin/env bash
# Installs everything the shell needs to build, run and test (Debian packages).
# Run as root on a fresh machine; safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git python3
  clang libclang-rt-14-dev            # libFuzzer and the sanitizer runtimes
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libfmt-dev nlohmann-json3-dev libcpp-httplib-dev
  libsodium-dev libfreetype-dev libpng-dev libpcre2-dev
  libsdl2-dev xvfb xauth              # the window, and a real X server for its test
  fonts-dejavu-core fonts-wqy-microhei  # the app's default Latin and CJK faces
  libopencc-dev libopencc-data        # the keyword normaliser's traditional -> simplified table
  default-jdk-headless                # the Java side of the native bridge
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
