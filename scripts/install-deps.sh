#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those missing, so a second run is quick.
# Usage: install-deps.sh build|test|fuzz|windows
set -euo pipefail

build_packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev)
test_packages=(libgtest-dev libx11-dev xvfb xauth xdotool x11-utils fonts-dejavu-core)
# The fuzz targets need clang and its libFuzzer and sanitizer runtimes.
fuzz_packages=(clang-14 libclang-rt-14-dev)
# The Windows build: the mingw-w64 cross compiler, wine to run its programs, dpkg-dev and perl
# to unpack and build Debian's Qt source for Windows, zip for the portable folder.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev perl zip unzip)

case "${1:-}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}" "${fuzz_packages[@]}") ;;
  fuzz) wanted=(cmake ninja-build g++ "${fuzz_packages[@]}") ;;
  windows) wanted=("${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
  *) echo "usage: $0 build|test|fuzz|windows" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}. Run this as root (or with sudo) to install them." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq -o DPkg::Lock::Timeout=900 --no-install-recommends "${missing[@]}"
