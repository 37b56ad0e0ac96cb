#!/usr/bin/env bash
# Installs the Debian packages that kelva needs, when they are missing.
#   scripts/deps.sh build   what building and running needs
#   scripts/deps.sh test    that, plus what the tests, sanitizers and fuzzers need
set -euo pipefail

build_packages=(
  g++ cmake make pkg-config
  libsdl2-dev libxmp-dev libstb-dev libimagequant-dev libtinyobjloader-dev libmeshoptimizer-dev
  libgif-dev libavformat-dev libavcodec-dev libswresample-dev libswscale-dev
  unifont
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  imagemagick python3-pil openmpt123 ffmpeg
  xvfb xauth xdotool
)

wanted=("${build_packages[@]}")
if [ "${1:-build}" = test ]; then wanted+=("${test_packages[@]}"); fi

missing=()
for p in "${wanted[@]}"; do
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
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q >/dev/null
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
