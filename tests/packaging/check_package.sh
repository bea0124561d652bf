#!/usr/bin/env bash
# Builds peltrix-linux.deb from a build tree and checks it as a fresh system
# meets it: the control fields and computed dependencies, the file list, that
# the program starts from /usr/bin/peltrix in an unpacked copy (no root
# needed: the package is extracted, not installed), and that the update
# service's package check accepts it.
#   check_package.sh <source dir> <build dir>
set -euo pipefail
root=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package check: $*" >&2
  exit 1
}

deb=$("$root/scripts/package" "$build" "$work" | tail -n 1)
[ -f "$deb" ] || fail "scripts/package made no package"
[ "$(basename "$deb")" = peltrix-linux.deb ] || fail "unexpected package name $deb"

# Control fields.
[ "$(dpkg-deb -f "$deb" Package)" = peltrix ] || fail "the package is not named peltrix"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "the package is not for amd64"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libgtk-3-0 libgtkmm-3.0-1v5 libcurl4 libsecret-1-0 libargon2-1; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# The program's own libraries are part of it, never dependencies.
! grep -Eq "appcore|onnxruntime" <<<"$depends" || fail "Depends names a bundled library: $depends"

# File list: the program and its libraries under /usr/lib/peltrix, the
# command, the desktop integration; nothing of the build beside them.
dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' >"$work/files"
expected=(
  "./usr/bin/peltrix -> ../lib/peltrix/peltrix"
  "./usr/lib/peltrix/peltrix"
  "./usr/lib/peltrix/lib/libappcore.so"
  "./usr/lib/peltrix/lib/libonnxruntime.so.1.29.0"
  "./usr/lib/peltrix/lib/libonnxruntime.so.1 -> libonnxruntime.so.1.29.0"
  "./usr/lib/peltrix/assets/icons/AppIcon.png"
  "./usr/share/applications/app.peltrix.Peltrix.desktop"
  "./usr/share/mime/packages/app.peltrix.Peltrix.xml"
  "./usr/share/icons/hicolor/256x256/apps/app.peltrix.Peltrix.png"
  "./usr/share/icons/hicolor/512x512/apps/app.peltrix.Peltrix.png"
  "./usr/lib/peltrix/assets/docs/releases/v$(dpkg-deb -f "$deb" Version | cut -d- -f1).md"
)
for entry in "${expected[@]}"; do
  grep -Fxq -- "$entry" "$work/files" || fail "the package lacks \"$entry\""
done
if grep -Ev '^\./$|^\./usr/$|^\./usr/(bin|lib|share)(/|$)' "$work/files" >"$work/outside"; then
  fail "files outside /usr/bin, /usr/lib, /usr/share: $(head -n 3 "$work/outside")"
fi
if grep -E '\.(a|h|hpp|o)$|/include/|CMake|\.cmake$' "$work/files" >"$work/stray"; then
  fail "build files in the package: $(head -n 3 "$work/stray")"
fi

# The unpacked program runs from /usr/bin/peltrix, finding its libraries
# through its own run-time path, and is the build it was made from.
dpkg-deb -x "$deb" "$work/root"
version=$("$work/root/usr/bin/peltrix" --version) || fail "the unpacked program does not start"
[ "$version" = "$("$build/peltrix" --version)" ] || fail "the unpacked program says \"$version\""
[ -z "$(ldd "$work/root/usr/lib/peltrix/peltrix" | grep 'not found')" ] ||
  fail "unresolved libraries: $(ldd "$work/root/usr/lib/peltrix/peltrix" | grep 'not found')"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/root/usr/share/applications/app.peltrix.Peltrix.desktop"
fi

# What the update service downloads, it must accept.
PELTRIX_BUILT_PACKAGE="$deb" "$build/update_tests" --gtest_filter='BuiltPackage.*' \
  --gtest_brief=1 >"$work/check.log" 2>&1 || { cat "$work/check.log" >&2; fail "the update service refuses it"; }
grep -q "SKIPPED" "$work/check.log" && fail "the update service's check did not run"
echo "package check: $(basename "$deb") $version, $(wc -l <"$work/files") entries"
