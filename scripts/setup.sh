#!/usr/bin/env bash
# Installs everything the shell needs to build, run and test (Debian packages),
# for x86-64 and for the aarch64 cross build (multiarch :arm64 packages).
# Run as root on a fresh machine; safe to run again, and quick once done.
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
  g++-aarch64-linux-gnu qemu-user     # the aarch64 build (cmake/aarch64-linux-gnu.cmake) and its emulator
)
# What libshell and its tests link, for aarch64. OpenCC is not among them: its
# runtime package cannot be installed for two processors at once (below).
arm64_packages=(
  libc6:arm64 libstdc++6:arm64 libgtest-dev:arm64 libgmock-dev:arm64
  libcurl4-openssl-dev:arm64 libfmt-dev:arm64 libcpp-httplib-dev:arm64
  libsodium-dev:arm64 libfreetype-dev:arm64 libpng-dev:arm64 libpcre2-dev:arm64
  libsdl2-dev:arm64 libmarisa0:arm64 libzstd-dev:arm64
  libepoxy-dev:arm64 libegl-dev:arm64 libgles-dev:arm64 # the GPU renderer links these for aarch64
  libegl-mesa0:arm64 libgl1-mesa-dri:arm64              # Mesa for aarch64: what the GL tests try under qemu
)
# OpenCC for aarch64, unpacked beside the system (the toolchain file's SHELL_CROSS_ROOT).
cross_root=/opt/shell-cross/aarch64-linux-gnu
opencc_packages=(libopencc1.1 libopencc-dev)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
opencc_wanted() { dpkg-query -W -f='${Version}' libopencc1.1 2>/dev/null || true; }
opencc_ready() { [ -n "$(opencc_wanted)" ] && [ "$(cat "$cross_root/.opencc-version" 2>/dev/null)" = "$(opencc_wanted)" ]; }

add_arm64=
dpkg --print-foreign-architectures | grep -qx arm64 || add_arm64=yes
missing=()
for p in "${packages[@]}" "${arm64_packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -eq 0 ] && [ -z "$add_arm64" ] && opencc_ready; then
  echo "setup.sh: all $((${#packages[@]} + ${#arm64_packages[@]})) packages are installed, and OpenCC for aarch64 in $cross_root"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
start=$SECONDS
if [ -n "$add_arm64" ]; then
  echo "setup.sh: dpkg --add-architecture arm64 (the aarch64 build's libraries)"
  $SUDO dpkg --add-architecture arm64
fi
echo "setup.sh: apt-get update"
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup.sh: installing ${#missing[@]} Debian packages: ${missing[*]}"
  echo "setup.sh: (compilers, CMake and Ninja, clang for fuzzing, GoogleTest, the libraries libshell"
  echo "          links, a JDK for the bridge, the aarch64 cross compilers, qemu-user and the :arm64"
  echo "          libraries; on a fresh machine about 1.7 GB installed, a few minutes)"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! opencc_ready; then
  version=$(opencc_wanted)
  echo "setup.sh: unpacking OpenCC $version for aarch64 into $cross_root"
  download=$(mktemp -d)
  if id _apt >/dev/null 2>&1; then $SUDO chown _apt "$download"; fi  # apt fetches as its own user
  (cd "$download" && apt-get download -qq "${opencc_packages[@]/%/:arm64=$version}")
  $SUDO rm -rf "$cross_root"
  $SUDO mkdir -p "$cross_root"
  for deb in "$download"/*.deb; do $SUDO dpkg-deb -x "$deb" "$cross_root"; done
  $SUDO rm -rf "$download"
  # The package's pkg-config file names the system's folders; point it here.
  pc=$cross_root/usr/lib/aarch64-linux-gnu/pkgconfig/opencc.pc
  $SUDO sed -i -e "s|^prefix=.*|prefix=$cross_root/usr|" -e 's|^libdir=.*|libdir=${prefix}/lib/aarch64-linux-gnu|' \
    -e 's|^includedir=.*|includedir=${prefix}/include|' "$pc"
  echo "$version" | $SUDO tee "$cross_root/.opencc-version" >/dev/null
fi
echo "setup.sh: installed in $((SECONDS - start)) s"
