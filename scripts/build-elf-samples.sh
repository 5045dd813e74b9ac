#!/usr/bin/env bash
# Rebuilds the real ELF files that the tests and the examples use, from their sources, with
# Debian's cross toolchains: PowerPC (32-bit big-endian), AArch64 (64-bit little-endian), s390x
# (64-bit big-endian) and bare-metal Cortex-M with newlib (32-bit little-endian). The results are
# checked in, so the tests need no cross tools; run this after changing a source. Built twice
# from the same sources, the files come out byte for byte the same.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=()
command -v powerpc-linux-gnu-gcc >/dev/null || packages+=(gcc-powerpc-linux-gnu)
command -v aarch64-linux-gnu-gcc >/dev/null || packages+=(gcc-aarch64-linux-gnu)
command -v s390x-linux-gnu-gcc >/dev/null || packages+=(gcc-s390x-linux-gnu)
command -v arm-none-eabi-gcc >/dev/null || packages+=(gcc-arm-none-eabi)
[ -d /usr/lib/arm-none-eabi/newlib ] || packages+=(libnewlib-arm-none-eabi)
if ((${#packages[@]})); then
    echo "installing ${packages[*]}" >&2
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
fi

# Reproducible output: no build paths or identifiers in the files.
compile=(-O1 -fno-asynchronous-unwind-tables -ffile-prefix-map="$PWD"=.)
link=("${compile[@]}" -Wl,--build-id=none -Wl,-z,max-page-size=0x1000 -Wl,-z,common-page-size=0x1000)

fixtures=tests/fixtures/toolchain
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A relocatable object (.symtab and .strtab only), and a shared object linked against another:
# .dynstr comes before .strtab, and the imported functions are undefined global function symbols.
object_and_library() {
    local target=$1 suffix=$2
    "$target-gcc" "${compile[@]}" -c "$fixtures/twins.c" -o "$fixtures/twins-$suffix.o"
    "$target-gcc" "${link[@]}" -fPIC -shared -nostdlib "$fixtures/peripheral.c" -o "$work/libperipheral.so"
    "$target-gcc" "${link[@]}" -fPIC -shared -nostdlib "$fixtures/twins.c" -L"$work" -lperipheral \
        -o "$fixtures/libtwins-$suffix.so"
}

object_and_library powerpc-linux-gnu ppc
object_and_library aarch64-linux-gnu aarch64
s390x-linux-gnu-gcc "${compile[@]}" -c "$fixtures/twins.c" -o "$fixtures/twins-s390x.o"

# Programs: the example for PowerPC, and the same program for AArch64, dynamically linked.
powerpc-linux-gnu-gcc "${link[@]}" examples/sources/sensor_hub.c -o examples/sensor-hub.elf
aarch64-linux-gnu-gcc "${link[@]}" examples/sources/sensor_hub.c -o "$fixtures/sensor-hub-aarch64.elf"

# The example static library: two PowerPC objects, each holding the twins of the other's functions.
for member in crc crc32; do
    powerpc-linux-gnu-gcc "${compile[@]}" -c "examples/sources/libcodec/$member.c" -o "$work/$member.o"
done
rm -f examples/libcodec.a
(cd "$work" && ar rcsD "$OLDPWD/examples/libcodec.a" crc.o crc32.o)

# Bare-metal firmware for a Cortex-M4, linked with newlib and its stubs for the system calls.
arm-none-eabi-gcc "${compile[@]}" -mcpu=cortex-m4 -mthumb -Wl,--build-id=none \
    "$fixtures/firmware.c" "$fixtures/twins.c" "$fixtures/peripheral.c" \
    -Wl,--start-group -lc -lnosys -Wl,--end-group -o "$fixtures/firmware-cortex-m4.elf"

ls -l "$fixtures"/*.o "$fixtures"/*.so "$fixtures"/*.elf examples/*.elf examples/*.a
