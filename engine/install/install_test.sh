#!/usr/bin/env bash
# The install as a user of the system gets it: `cmake --install` into a prefix of the
# test's own, then a C program outside the tree built with pkg-config against the
# installed engine library and run against it.
#   install_test.sh BUILD_DIR SOURCE_DIR [extra compiler flags, e.g. sanitizers]
set -euo pipefail
build=$1 source=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*"; exit 1; }
for f in bin/Lumetra bin/lumetra_with_cameras share/applications/lumetra.desktop share/lumetra/Help/lm-index.html \
         share/icons/hicolor/256x256/apps/lumetra.png share/icons/hicolor/16x16/apps/lumetra.png; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
pc=$(find "$prefix" -name QVLumetrax64.pc | head -1)
[ -n "$pc" ] || fail "no pkg-config file"
header=$(find "$prefix" -name QVLumetrax64.h | head -1)
[ -n "$header" ] || fail "no header"
export PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags --libs QVLumetrax64) || fail "pkg-config does not know the library"
cp "$source/engine/install/installed_caller.c" "$work/caller.c"
(cd "$work" && cc -std=c99 "$@" caller.c $flags -o caller) || fail "the program does not build: cc $* caller.c $flags"
libdir=$(pkg-config --variable=libdir QVLumetrax64)
out=$(LD_LIBRARY_PATH="$libdir" "$work/caller") || fail "the program does not run: $out"
# The list is read whole first: grep -q leaving early would break ldd's pipe under pipefail.
linked=$(LD_LIBRARY_PATH="$libdir" ldd "$work/caller")
grep -qF "libQVLumetrax64.so => $libdir/" <<<"$linked" || fail "not linked against the installed library: $linked"
echo "installed and ran: $out"
