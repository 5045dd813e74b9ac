#!/usr/bin/env bash
# Fuzzes the scan and the report with libFuzzer in two Clang builds, side by side: one with
# AddressSanitizer and UndefinedBehaviorSanitizer, one that also stops at unsigned arithmetic
# that wraps. Fails on any finding; a finding's input is kept in fuzz-findings/.
#
#   scripts/fuzz.sh [seconds per build, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(nproc)

build() {
    local name=$1
    shift
    cmake -S . -B "build-$name" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTWINSCAN_TESTS=OFF -DTWINSCAN_WARNINGS_AS_ERRORS=ON -DTWINSCAN_FUZZ=ON "$@" >/dev/null
    cmake --build "build-$name" -j"$jobs" --target twinscan_fuzz >/dev/null
}
build fuzz
build fuzz-wrapping -DTWINSCAN_FUZZ_UNSIGNED_OVERFLOW=ON

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 fuzz/make_seeds.py "$work/seeds"
mkdir -p fuzz-findings

pids=()
for name in fuzz fuzz-wrapping; do
    mkdir -p "$work/corpus-$name"
    "build-$name/twinscan_fuzz" -max_len=4096 -timeout=2 -rss_limit_mb=512 -malloc_limit_mb=64 \
        -max_total_time="$seconds" -dict=fuzz/elf.dict -print_final_stats=1 \
        -artifact_prefix="fuzz-findings/$name-" "$work/corpus-$name" "$work/seeds" >"$work/$name.log" 2>&1 &
    pids+=($!)
done

failed=0
index=0
for name in fuzz fuzz-wrapping; do
    if ! wait "${pids[$index]}"; then
        failed=1
        echo "=== $name: FINDING" >&2
        tail -n 60 "$work/$name.log" >&2
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
    coverage=$(grep -E '^#[0-9]+' "$work/$name.log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    echo "$name: ${runs:-?} executions in ${seconds} s, ${coverage:-no coverage figures}"
    index=$((index + 1))
done
exit "$failed"
