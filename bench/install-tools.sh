#!/bin/sh
# Installs what the benchmark compares against and measures with: the PowerPC readelf and nm,
# llvm-readelf, awk, GNU time and strace, and matplotlib for the chart.
set -eu
missing=""
command -v powerpc-linux-gnu-readelf >/dev/null 2>&1 || missing="$missing binutils-powerpc-linux-gnu"
[ -x /usr/bin/time ] || missing="$missing time"
command -v awk >/dev/null 2>&1 || missing="$missing gawk"
command -v llvm-readelf >/dev/null 2>&1 || missing="$missing llvm"
# Counts the bytes twinscan reads.
command -v strace >/dev/null 2>&1 || missing="$missing strace"
# Draws the chart of a run (--plot).
[ -d /usr/lib/python3/dist-packages/matplotlib ] || missing="$missing python3-matplotlib"
if [ -n "$missing" ]; then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq $missing
fi
