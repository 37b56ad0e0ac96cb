#!/usr/bin/env bash
# Installs the Debian packages that kelva needs, when they are missing.
#   scripts/deps.sh build   what building and running needs
#   scripts/deps.sh package that, plus what `make install` and `make deb` need
#   scripts/deps.sh web     what the browser build (make web) needs
#   scripts/deps.sh test    all of that, plus what the tests, sanitizers and fuzzers need
set -euo pipefail

build_packages=(
  g++ cmake make pkg-config
  libsdl2-dev libxmp-dev libstb-dev libimagequant-dev libtinyobjloader-dev libmeshoptimizer-dev libhwy-dev
  libgif-dev libavformat-dev libavcodec-dev libswresample-dev libswscale-dev
  unifont
)
# Debian's build flags, dpkg-shlibdeps for the .deb's dependencies, file for
# CPack to find the binaries.
package_packages=(
  dpkg-dev file
)
# The browser build and its tests: emscripten, libxmp's source package
# unpacked by dpkg-source, node and npm for the test driver, chromium for the
# browser tests.
web_packages=(
  emscripten dpkg-dev python3 nodejs npm chromium brotli
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  imagemagick python3-pil openmpt123 ffmpeg
  mate-backgrounds assimp-testmodels
  xvfb xauth xdotool
  lintian desktop-file-utils
  openbox wmctrl
  chromium-sandbox  # chromium for a user other than root where user namespaces are off
)

wanted=("${build_packages[@]}")
case "${1:-build}" in
  package) wanted+=("${package_packages[@]}") ;;
  web) wanted+=("${web_packages[@]}") ;;
  test) wanted+=("${package_packages[@]}" "${web_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for p in "${wanted[@]}"; do
  # A node.js build from elsewhere may carry its own npm (and conflict with
  # Debian's): a working npm command is enough.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "deps: missing packages ${missing[*]}, and there is no apt-get to install them" >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  # Without sudo rights (or without a terminal to ask for a password) apt-get
  # cannot run: say what to install instead of failing inside it.
  if ! command -v sudo >/dev/null 2>&1 ||
     ! { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
    echo "deps: missing packages ${missing[*]}; install them as root with:" \
      "apt-get install ${missing[*]} (or run this again as a user with sudo rights)" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q >/dev/null
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
