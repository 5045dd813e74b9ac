#!/usr/bin/env bash
# Installs and packages a built TwinScan the way users get it, and checks each result by running
# the tool it holds on the bundled example. Nothing is installed on the machine itself.
#
#   check_packages.sh linux BUILD_DIR      a plain configure without GoogleTest, `cmake --install`
#                                          into a temporary prefix, the .tar.gz and the .deb (lintian
#                                          finds no error), the binary's libraries, the manual page,
#                                          a parent project that adds TwinScan and installs nothing
#                                          of it
#   check_packages.sh windows BUILD_DIR    the .zip of TwinScan.exe, its version resource, and the
#                                          program from it under wine
set -euo pipefail
cd "$(dirname "$0")/../.."
kind=$1
build=$(realpath "$2")
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected_report=$'crc\r\nmemfill\r\nread_sensor\r\nScale\r\n'

fail() {
    echo "packaging: $*" >&2
    exit 1
}

# The report of the example, sorted, from the tool at $1 (run through $2, such as wine, if given).
example_report() {
    ${2:-} "$1" examples/sensor-hub.elf </dev/null | LC_ALL=C sort
}
expected_sorted=$(printf '%s' "$expected_report" | LC_ALL=C sort)

if [ "$kind" = linux ]; then
    # A machine with only a compiler and CMake: the configure succeeds and says once why the
    # tests are left out.
    cmake -S . -B "$work/plain" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/plain.log" 2>&1 ||
        { cat "$work/plain.log" >&2; fail "a configure without GoogleTest failed"; }
    [ "$(grep -c 'TwinScan: tests not built' "$work/plain.log")" = 1 ] || fail "no single message about the tests"

    cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null
    for file in bin/twinscan share/man/man1/twinscan.1.gz share/doc/twinscan/README.md share/doc/twinscan/copyright \
        share/doc/twinscan/changelog.gz; do
        [ -f "$work/prefix/$file" ] || fail "cmake --install left out $file"
    done
    [ "$(example_report "$work/prefix/bin/twinscan")" = "$expected_sorted" ] || fail "the installed tool reports wrong"
    echo "install: $(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')"

    (cd "$build" && cpack -G "TGZ;DEB" -B "$work/packages" >/dev/null)
    deb=$work/packages/twinscan_${version}_amd64.deb
    tgz=$work/packages/twinscan-${version}-Linux.tar.gz
    [ -f "$deb" ] && [ -f "$tgz" ] || fail "cpack made $(ls "$work/packages")"
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for file in ./usr/bin/twinscan ./usr/share/man/man1/twinscan.1.gz ./usr/share/doc/twinscan/README.md \
        ./usr/share/doc/twinscan/copyright ./usr/share/doc/twinscan/changelog.gz; do
        grep -qx "$file" <<<"$contents" || fail "the .deb lacks $file"
    done
    info=$(dpkg-deb -I "$deb")
    for field in "Package: twinscan" "Version: $version" "Architecture: amd64" "Maintainer: " "Depends: .*libc6" \
        "Section: devel" "Priority: optional" "Description: list ELF global functions"; do
        grep -q "^ $field" <<<"$info" || fail "the .deb's control lacks '$field'"
    done
    dpkg-deb -x "$deb" "$work/deb"
    [ "$(example_report "$work/deb/usr/bin/twinscan")" = "$expected_sorted" ] || fail "the tool from the .deb reports wrong"
    # The listing is taken whole first: under pipefail, grep -q leaving early would fail tar with SIGPIPE.
    listing=$(tar -tzf "$tgz")
    grep -q "/bin/twinscan$" <<<"$listing" || fail "the .tar.gz lacks bin/twinscan"
    grep -q "/share/doc/twinscan/copyright$" <<<"$listing" || fail "the .tar.gz lacks the licence"
    synopsis=$(sed -n 's/^ Description: //p' <<<"$info")
    [ "${#synopsis}" -lt 80 ] || fail "the .deb's synopsis is ${#synopsis} characters long"
    echo "packages: $(basename "$deb") ($(grep '^ Depends' <<<"$info" | sed 's/^ //')), $(basename "$tgz")"

    # Debian's own checks: no error; each warning left is explained in the README.
    lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
    if grep -q '^E: ' "$work/lintian.log"; then
        cat "$work/lintian.log" >&2
        fail "lintian reports errors"
    fi
    for tag in $(sed -n 's/^W: twinscan: \([^ ]*\).*/\1/p' "$work/lintian.log" | sort -u); do
        grep -qF "\`$tag\`" README.md || fail "lintian warns $tag, which the README does not explain"
    done
    echo "lintian: $(grep -c '^W: ' "$work/lintian.log" || true) warnings, each explained in the README; no errors"

    # The binary of the .tar.gz runs on other distributions: the C library and the loader alone.
    tar -xzf "$tgz" -C "$work"
    binary=$work/twinscan-${version}-Linux/bin/twinscan
    libraries=$(ldd "$binary" | awk '{print $1}' | sed 's|.*/||' | sort)
    unexpected=$(grep -vxE 'linux-vdso\.so\.1|libc\.so\.6|ld-linux-x86-64\.so\.2' <<<"$libraries" || true)
    [ -z "$unexpected" ] || fail "the binary needs $(tr '\n' ' ' <<<"$unexpected")beside the C library"
    glibc=$(objdump -T "$binary" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -1)
    grep -qF "$glibc" README.md || fail "the README does not say the binary needs $glibc"
    echo "binary: needs $(tr '\n' ' ' <<<"$libraries")(at least $glibc)"

    # A project that adds TwinScan installs its own things, none of TwinScan's.
    mkdir "$work/parent"
    printf '%s\n' "cmake_minimum_required(VERSION 3.20)" "project(Parent LANGUAGES CXX)" \
        "add_subdirectory(\"$PWD\" twinscan)" "install(FILES CMakeLists.txt DESTINATION share/parent)" \
        >"$work/parent/CMakeLists.txt"
    cmake -S "$work/parent" -B "$work/parent/build" -DTWINSCAN_TESTS=OFF >/dev/null
    cmake --build "$work/parent/build" -j"$(nproc)" >/dev/null
    cmake --install "$work/parent/build" --prefix "$work/parent/prefix" >/dev/null
    installed=$(cd "$work/parent/prefix" && find . -type f | sort)
    [ "$installed" = "./share/parent/CMakeLists.txt" ] || fail "a parent project installs $installed"
    echo "embedded: a parent project's install holds nothing of TwinScan"

    lint=$(groff -ww -z -man doc/twinscan.1 2>&1)
    [ -z "$lint" ] || fail "the manual page has warnings: $lint"
    rendered=$(MANWIDTH=80 man -l doc/twinscan.1 2>&1)
    for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "EXIT STATUS" EXAMPLES NOTES "SEE ALSO"; do
        grep -q "^$section" <<<"$rendered" || fail "the manual page renders without $section"
    done
    head -1 <<<"$rendered" | grep -q " General Commands Manual " ||
        fail "the manual page heads: $(head -1 <<<"$rendered")"
    echo "manual page: lints clean and renders"
elif [ "$kind" = windows ]; then
    (cd "$build" && cpack -G ZIP -B "$work/packages" >/dev/null)
    zip=$work/packages/twinscan-${version}-win64.zip
    [ -f "$zip" ] || fail "cpack made $(ls "$work/packages")"
    listing=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")
    top=twinscan-${version}-win64
    [ "$listing" = "$(printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/TwinScan.exe")" ] ||
        fail "the .zip holds: $listing"
    python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/zip"
    exe=$work/zip/$top/TwinScan.exe
    [ "$(example_report "$exe" wine | tr -d '\r')" = "$(tr -d '\r' <<<"$expected_sorted")" ] ||
        fail "TwinScan.exe from the .zip reports wrong"
    sections=$(x86_64-w64-mingw32-objdump -h "$exe")
    grep -q ' \.rsrc ' <<<"$sections" || fail "TwinScan.exe has no resources"
    strings=$(strings -el "$exe")
    for value in "$version" "TwinScan" "TwinScan.exe" "Copyright (c) 2026 The TwinScan developers; MIT License"; do
        grep -qxF "$value" <<<"$strings" || fail "the version resource lacks '$value'"
    done
    echo "windows package: $(basename "$zip") holds $(tr '\n' ' ' <<<"$listing"); version $version in its resource"
else
    fail "usage: check_packages.sh linux|windows BUILD_DIR"
fi
