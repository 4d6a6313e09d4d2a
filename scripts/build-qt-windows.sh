#!/usr/bin/env bash
# Builds Qt 6 (Core, Gui, Widgets, Test and the windows platform plugin) for 64-bit Windows
# with mingw-w64, from Debian's own qt6-base source of the host's Qt version, and installs it
# into a cache folder outside any checkout. Nothing ships prebuilt for this, and the build is
# long, so it runs once per machine, with as many jobs as the machine's cores and memory
# allow: a stamp written last marks the cache complete and a later run returns at once. An interrupted run resumes.
# Beside Qt the cache holds what the Windows zip must say of it (share/kro-notices): the
# licences, the third-party code this build compiled in, and where its source comes from.
#
# Usage: build-qt-windows.sh [--prefix]
#   --prefix               only print the folder Qt is (or will be) installed in
#   KRO_QT_WINDOWS_PREFIX  that folder (default /var/cache/kro-obj-importer/qt6-windows-<version>)
#   KRO_QT_WINDOWS_JOBS    parallel build jobs (default: one per core, as far as the
#                          available memory gives each about 1.5 GiB)
#   KRO_MINGW_TOOLCHAIN    the CMake toolchain file (default the project's cmake/mingw-w64.cmake)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

host_qt_version="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)"
if [ -z "${host_qt_version}" ]; then
  bash "${repo}/scripts/install-deps.sh" windows-app
  host_qt_version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
fi
upstream_version="${host_qt_version%%+*}"
prefix="${KRO_QT_WINDOWS_PREFIX:-/var/cache/kro-obj-importer/qt6-windows-${upstream_version}}"
# "-3": caches made before the notices were kept lack them, and those made before the file
# dialog kept nothing in the registry write to it; both are built again.
stamp="${prefix}/.kro-complete-3"
notices="${prefix}/share/kro-notices"
if [ "${1:-}" = --prefix ]; then
  echo "${prefix}"
  exit 0
fi
if [ -f "${stamp}" ]; then
  exit 0
fi

bash "${repo}/scripts/install-deps.sh" windows-app
work="${prefix}.work"
# A second run while one builds (the test command started twice) waits for it rather than
# running a second build in the same folder.
mkdir -p "$(dirname "${prefix}")"
exec 9>"${prefix}.lock"
if ! flock -n 9; then
  echo "== Qt for Windows is being built by another run; waiting for it"
  flock 9
fi
if [ -f "${stamp}" ]; then
  exit 0
fi
# A compile of one of Qt's larger sources takes up to about 1.5 GiB, so the memory bounds
# the jobs before the cores do on a machine with little of it.
jobs="${KRO_QT_WINDOWS_JOBS:-}"
if [ -z "${jobs}" ]; then
  available_kib="$(sed -n 's/^MemAvailable: *\([0-9]*\) kB$/\1/p' /proc/meminfo)"
  jobs="$(( ${available_kib:-0} / (1536 * 1024) ))"
  [ "${jobs}" -le "$(nproc)" ] || jobs="$(nproc)"
  [ "${jobs}" -ge 1 ] || jobs=1
fi
mkdir -p "${work}"
echo "== Qt ${host_qt_version} for Windows into ${prefix} (work folder ${work})"

# --- The source: Debian's, fetched through a private deb-src list so /etc/apt stays untouched.
source_dir="${work}/qtbase"
if [ ! -f "${source_dir}/.kro-unpacked" ]; then
  apt_dir="${work}/apt"
  rm -rf "${apt_dir}" "${source_dir}"
  mkdir -p "${apt_dir}/sources" "${apt_dir}/lists/partial" "${apt_dir}/cache/archives/partial"
  # The same archives, suites and keyrings as the machine's own entries, as source entries.
  for entry in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "${entry}" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "${entry}" >>"${apt_dir}/sources/src.list"
  done
  for entry in /etc/apt/sources.list.d/*.sources; do
    [ -f "${entry}" ] && sed 's/^Types:.*/Types: deb-src/' "${entry}" >"${apt_dir}/sources/$(basename "${entry}")"
  done
  apt_options=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=${apt_dir}/sources"
               -o "Dir::State::Lists=${apt_dir}/lists" -o "Dir::Cache=${apt_dir}/cache"
               -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" update -qq
  (cd "${apt_dir}" && apt-get "${apt_options[@]}" source --download-only -qq "qt6-base=${host_qt_version}")
  dsc="$(ls "${apt_dir}"/qt6-base_*.dsc)"
  # dpkg-source checks the .dsc's signature against the archive hashes apt already verified.
  dpkg-source --no-check -x "${dsc}" "${source_dir}"

  # Debian's source leaves out src/3rdparty/wintab, so tablet input goes. Qt 6.4 also fails to
  # compile with both OpenGL and Direct2D off: two guards miss the second condition.
  platform="${source_dir}/src/plugins/platforms/windows"
  sed -i 's/QT_CONFIG(tabletevent)/0 \/* no wintab in this source *\//' \
    "${platform}/qwindowscontext.cpp" "${platform}/qwindowspointerhandler.cpp"
  sed -i 's/^qt_internal_extend_target(QWindowsIntegrationPlugin CONDITION QT_FEATURE_tabletevent$/qt_internal_extend_target(QWindowsIntegrationPlugin CONDITION FALSE/' \
    "${platform}/CMakeLists.txt"
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    "${platform}/qwindowswindow.cpp"
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
    "${platform}/qwindowsintegration.cpp"
  # Every edit must have taken, or the build fails half an hour later.
  grep -q 'CONDITION FALSE' "${platform}/CMakeLists.txt"
  if grep -q 'QT_CONFIG(tabletevent)' "${platform}/qwindowscontext.cpp" "${platform}/qwindowspointerhandler.cpp"; then
    exit 1
  fi
  grep -q 'QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)' "${platform}/qwindowswindow.cpp"
  grep -q 'QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)' "${platform}/qwindowsintegration.cpp"
  # Qt's file dialog keeps its history, last folder and view in the registry
  # (HKCU\Software\QtProject) from one run to the next, and reads them back; this program
  # keeps nothing between runs.
  dialogs="${source_dir}/src/widgets/dialogs"
  sed -i 's/^\(\s*\)d->saveSettings();/\1\/\* no settings kept \*\//; s/if (!restoreFromSettings()) {/if (false) {/' \
    "${dialogs}/qfiledialog.cpp"
  if grep -q 'd->saveSettings();\|if (!restoreFromSettings())' "${dialogs}/qfiledialog.cpp"; then
    exit 1
  fi
  touch "${source_dir}/.kro-unpacked"
fi

# --- Configure, build and install. Host tools (moc, rcc, uic) come from the host's Qt.
build_dir="${work}/build"
features_off=(network sql dbus opengl printsupport concurrent xml vulkan icu jpeg gif direct2d
              freetype fontconfig glib zstd system_zlib system_pcre2 system_harfbuzz system_png)
if [ ! -f "${build_dir}/build.ninja" ]; then
  feature_options=()
  for feature in "${features_off[@]}"; do
    feature_options+=("-DFEATURE_${feature}=OFF")
  done
  cmake -G Ninja -S "${source_dir}" -B "${build_dir}" \
    -DCMAKE_TOOLCHAIN_FILE="${KRO_MINGW_TOOLCHAIN:-${repo}/cmake/mingw-w64.cmake}" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_INSTALL_PREFIX="${prefix}" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_testlib=ON "${feature_options[@]}"
fi
cmake --build "${build_dir}" --parallel "${jobs}"
cmake --install "${build_dir}"

# --- What the zip must ship with these DLLs: Qt's licence (LGPL-3.0, which builds on the
# GPL-3.0), the notices of the third-party code the build used, and the source note.
rm -rf "${notices}"
mkdir -p "${notices}"
cp "${source_dir}/LICENSES/LGPL-3.0-only.txt" "${notices}/Qt-LGPL-3.0.txt"
cp "${source_dir}/LICENSES/GPL-3.0-only.txt" "${notices}/GPL-3.0.txt"
python3 "${repo}/scripts/qt_windows_notices.py" "${source_dir}" "${build_dir}" \
  "${notices}/Qt-third-party.txt"
{
  echo "The Qt libraries in this folder are Qt ${upstream_version}, built from Debian 12's source"
  echo "package qt6-base, version ${host_qt_version}, for 64-bit Windows with mingw-w64 by the"
  echo "script scripts/build-qt-windows.sh in this program's source, which rebuilds them."
  echo "Debian's archive keeps that source: on Debian 12, apt-get source qt6-base=${host_qt_version}"
  echo "fetches it."
  echo "It changes the source in three ways:"
  echo "- Tablet input (Wintab) is switched off, as Debian's source leaves out its headers"
  echo "  (src/3rdparty/wintab)."
  echo "- Two guards in the windows platform plugin also test for OpenGL and Direct2D, so that"
  echo "  it compiles with both left out."
  echo "- The file dialog neither reads nor writes its settings (history, last folder,"
  echo "  view) in the registry."
  echo "Its configuration turns these Qt features off: ${features_off[*]}."
} >"${notices}/qt-source.txt"

rm -rf "${work}"
touch "${stamp}"
echo "== Qt for Windows is in ${prefix}"
