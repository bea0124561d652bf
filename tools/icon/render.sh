#!/bin/sh
# Builds the icon drawing program and renders assets/icons/AppIcon.png (256 px)
# and AppIcon-512.png. Needs a C++20 compiler and the cairo development files.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$root" \
  "$root/tools/icon/make_app_icon.cc" "$root"/core/theme/*.cc \
  $(pkg-config --cflags --libs cairo) -o "$work/make_app_icon"
mkdir -p "$root/assets/icons"
"$work/make_app_icon" "$root/assets/icons/AppIcon.png" 256
"$work/make_app_icon" "$root/assets/icons/AppIcon-512.png" 512
echo "wrote $root/assets/icons/AppIcon.png and AppIcon-512.png"
