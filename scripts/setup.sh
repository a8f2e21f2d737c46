#!/usr/bin/env bash
# Installs everything the shell needs to build, run and test (Debian packages).
# Run as root on a fresh machine; safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git python3   # compilers and the build
  clang libclang-rt-14-dev            # libFuzzer and the sanitizer runtimes
  libgtest-dev libgmock-dev libbenchmark-dev                  # tests and benchmarks
  libcurl4-openssl-dev libfmt-dev nlohmann-json3-dev libcpp-httplib-dev   # what libshell links
  libsodium-dev libfreetype-dev libpng-dev libpcre2-dev
  libzstd-dev                         # compressed copies and patches of hot-update modules
  nginx                               # the real static web server of the update tests
  libsdl2-dev xvfb xauth xdotool      # the window, a real X server for its tests, keys typed into it
  libepoxy-dev libegl-dev libgles-dev # OpenGL ES 3 and EGL through one loader, for the GPU renderer
  libegl-mesa0 libgl1-mesa-dri        # Mesa's EGL and its llvmpipe driver: GLES 3 headless, no GPU needed
  fonts-dejavu-core fonts-wqy-microhei  # the app's default Latin and CJK faces
  libopencc-dev libopencc-data        # the keyword normaliser's traditional -> simplified table
  default-jdk-headless                # the Java side of the native bridge
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup.sh: all ${#packages[@]} packages are installed"
  exit 0
fi
echo "setup.sh: installing ${#missing[@]} Debian packages: ${missing[*]}"
echo "setup.sh: (compilers, CMake and Ninja, clang for fuzzing, GoogleTest, the libraries libshell"
echo "          links, a JDK for the bridge; on a fresh machine about 1.1 GB installed, a few minutes)"
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
start=$SECONDS
echo "setup.sh: apt-get update"
$SUDO apt-get update -qq
echo "setup.sh: apt-get install"
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup.sh: installed in $((SECONDS - start)) s"
