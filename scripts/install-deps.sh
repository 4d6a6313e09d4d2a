#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those missing, so a second run is quick.
# Usage: install-deps.sh build|test|fuzz|bench|windows|windows-app
set -euo pipefail

# The two programs and their Debian package: help2man makes kro-obj-script's man page from
# its --help; dpkg-dev gives Debian's hardening flags (dpkg-buildflags) and the package's
# dependencies (dpkg-shlibdeps), and cpack finds the programs in the package with file.
build_packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev help2man dpkg-dev file)
# weston (headless, and nested in Xvfb) with xwayland and Qt's Wayland plugin for the tests
# on a Wayland desktop; Qt's gtk3 platform theme shows the desktop's own chooser to its test;
# the power-cut tests save into a FUSE file system of their own (libfuse3-dev to build it,
# fuse3 for fusermount3).
test_packages=(libgtest-dev libx11-dev xvfb xauth xdotool x11-utils fonts-dejavu-core openbox
               dbus at-spi2-core python3-pyatspi clang-format weston xwayland qt6-wayland
               qt6-gtk-platformtheme libfuse3-dev fuse3)
# The fuzz targets need clang and its libFuzzer and sanitizer runtimes.
fuzz_packages=(clang-14 libclang-rt-14-dev)
# The Windows build of the core and its tests: mingw-w64 (the -posix flavour has std::thread),
# GoogleTest's source to build for it, and wine to run the results.
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine wine64)
# The Windows program on top: dpkg-dev and perl to unpack and build Debian's Qt source for
# Windows (with the host's Qt tools), python3 to list the third-party code it compiled in,
# zip for the portable folder, X tools for its tests.
windows_app_packages=(dpkg-dev perl python3 zip unzip)

case "${1:-}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}" "${fuzz_packages[@]}") ;;
  fuzz) wanted=(cmake ninja-build g++ "${fuzz_packages[@]}") ;;
  # bench/core_bench.sh reads peak memory from GNU time.
  bench) wanted=("${build_packages[@]}" time) ;;
  windows) wanted=("${windows_packages[@]}") ;;
  windows-app) wanted=("${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
                       "${windows_app_packages[@]}") ;;
  *) echo "usage: $0 build|test|fuzz|bench|windows|windows-app" >&2; exit 2 ;;
esac
# The package tests lint the Debian package, check its programs' hardening (devscripts'
# hardening-check) and validate its desktop metadata; scripts/render-icons.sh renders the icons.
package_packages=(lintian devscripts desktop-file-utils appstream librsvg2-bin icoutils)
[ "$1" != test ] || wanted+=("${package_packages[@]}")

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
