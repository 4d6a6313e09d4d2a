#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass their validators and name the same
# application: the entry's file name, its icon, and the metadata's id and launchable.
#
# Usage: validate_metadata.sh <desktop file> <metainfo file> <application id>
set -euo pipefail
desktop_file=$1 metainfo=$2 app_id=$3

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "SKIP: missing $tool" >&2; exit 77; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }

# desktop-file-validate prints hints on success too; any output at all is a finding.
findings=$(desktop-file-validate "$desktop_file" 2>&1) || fail "desktop-file-validate: $findings"
[ -z "$findings" ] || fail "desktop-file-validate: $findings"

# Errors and warnings fail; the only pedantic remark is the id's capitals, kept on purpose.
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects $metainfo"

[ "$(basename "$desktop_file")" = "$app_id.desktop" ] || fail "the desktop entry is not named $app_id.desktop"
desktop_key() { sed -n "s/^$1=//p" "$desktop_file"; }
[ "$(desktop_key Icon)" = "$app_id" ] || fail "the desktop entry's icon is not $app_id"
[ -n "$(desktop_key StartupWMClass)" ] || fail "the desktop entry has no StartupWMClass"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metadata's id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $app_id.desktop"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metadata does not give the MIT licence"
# A homepage and a screenshot exactly when the build was given their addresses.
for kind in homepage screenshot; do
  case $kind in
    homepage) configured=${KRO_HOMEPAGE_URL:-} pattern='<url type="homepage">' ;;
    screenshot) configured=${KRO_SCREENSHOT_URL:-} pattern='<screenshot type="default">' ;;
  esac
  if [ -n "$configured" ]; then
    grep -q "$pattern" "$metainfo" || fail "the metadata has no $kind, though one was configured"
  else
    ! grep -q "$pattern" "$metainfo" || fail "the metadata has a $kind, though none was configured"
  fi
done
echo PASS
