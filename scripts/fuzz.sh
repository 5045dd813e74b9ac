#!/usr/bin/env bash
# Fuzzes the scan and the report with libFuzzer in two Clang builds, side by side: one with
# AddressSanitizer and UndefinedBehaviorSanitizer, one that also stops at unsigned arithmetic
# that wraps. Each build spends its time in three locales in turn, whose folding differs: C,
# C.UTF-8 and GB18030 (generated). Fails on any finding; a finding's input is kept in
# fuzz-findings/.
#
#   scripts/fuzz.sh [seconds per build, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(nproc)
locales=(C C.UTF-8 zh_CN.GB18030)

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
sh tests/make_test_locales.sh "$work/locales"
mkdir -p fuzz-findings

# One build's run: the locales in turn, each for its share of the time, sharing one corpus.
fuzz_in_locales() {
    local name=$1
    local share=$(((seconds + ${#locales[@]} - 1) / ${#locales[@]}))
    for locale in "${locales[@]}"; do
        echo "--- locale $locale"
        env LOCPATH="$work/locales" LC_ALL="$locale" "build-$name/twinscan_fuzz" -max_len=4096 -timeout=2 \
            -rss_limit_mb=512 -malloc_limit_mb=64 -max_total_time="$share" -dict=fuzz/elf.dict \
            -print_final_stats=1 -artifact_prefix="fuzz-findings/$name-$locale-" "$work/corpus-$name" \
            "$work/seeds" 2>&1 || return 1
    done
}

pids=()
for name in fuzz fuzz-wrapping; do
    mkdir -p "$work/corpus-$name"
    fuzz_in_locales "$name" >"$work/$name.log" 2>&1 &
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
    runs=$(awk '/^stat::number_of_executed_units:/ { total += $2 } END { print total }' "$work/$name.log")
    coverage=$(grep -E '^#[0-9]+' "$work/$name.log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    echo "$name: ${runs:-?} executions in ${seconds} s over locales ${locales[*]}, ${coverage:-no coverage figures}"
    index=$((index + 1))
done
exit "$failed"
