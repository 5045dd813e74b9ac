#!/usr/bin/env bash
# Builds this commit twice, in two folders of different names, and checks that what users get is
# byte for byte the same: the program and the packages made from it.
#
#   check_reproducible.sh linux      twinscan, the .deb and the .tar.gz
#   check_reproducible.sh windows    TwinScan.exe and the .zip
set -euo pipefail
cd "$(dirname "$0")/../.."
kind=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
options=(-DCMAKE_BUILD_TYPE=Release -DTWINSCAN_TESTS=OFF)
[ "$kind" = windows ] && options+=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)

for build in first second-build-elsewhere; do
    cmake -S . -B "$work/$build" "${options[@]}" >/dev/null
    cmake --build "$work/$build" -j"$(nproc)" >/dev/null
    (cd "$work/$build" && cpack -B "$work/$build/packages" >/dev/null)
done
if [ "$kind" = windows ]; then
    products=(TwinScan.exe packages/*.zip)
else
    products=(twinscan packages/*.deb packages/*.tar.gz)
fi
for product in "${products[@]}"; do
    for file in "$work"/first/$product; do
        other=$work/second-build-elsewhere/${file#"$work"/first/}
        cmp -s "$file" "$other" || { echo "reproducible: $(basename "$file") differs between two builds" >&2; exit 1; }
        echo "reproducible: $(basename "$file") ($(sha256sum <"$file" | cut -c1-16))"
    done
done
