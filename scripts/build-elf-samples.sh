#!/usr/bin/env bash
# Rebuilds the real PowerPC ELF files that the tests and the example use, from their sources,
# with Debian's PowerPC cross toolchain. The results are checked in, so the tests need no cross
# tools; run this after changing a source.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v powerpc-linux-gnu-gcc >/dev/null; then
    echo "installing the PowerPC cross toolchain" >&2
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gcc-powerpc-linux-gnu >/dev/null
fi

cc=powerpc-linux-gnu-gcc
# Reproducible output: no build paths or identifiers in the files.
compile=(-O1 -fno-asynchronous-unwind-tables -ffile-prefix-map="$PWD"=.)
link=("${compile[@]}" -Wl,--build-id=none -Wl,-z,max-page-size=0x1000 -Wl,-z,common-page-size=0x1000)

fixtures=tests/fixtures/toolchain
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A relocatable object: .symtab and .strtab only.
$cc "${compile[@]}" -c "$fixtures/twins.c" -o "$fixtures/twins-ppc.o"

# A shared object linked against another: .dynstr comes before .strtab, and the imported
# functions are undefined global function symbols.
$cc "${link[@]}" -fPIC -shared -nostdlib "$fixtures/peripheral.c" -o "$work/libperipheral.so"
$cc "${link[@]}" -fPIC -shared -nostdlib "$fixtures/twins.c" -L"$work" -lperipheral -o "$fixtures/libtwins-ppc.so"

# The example: a dynamically linked program.
$cc "${link[@]}" examples/sources/sensor_hub.c -o examples/sensor-hub.elf

ls -l "$fixtures"/*.o "$fixtures"/*.so examples/*.elf
