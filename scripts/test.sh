#!/usr/bin/env bash
# Runs every test of twinscan twice: built with GCC, then with Clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, both with warnings as errors. Installs what the tests need when it
# is missing (Debian packages).
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v clang++ >/dev/null || missing+=(clang)
command -v python3 >/dev/null || missing+=(python3)
command -v readelf >/dev/null || missing+=(binutils)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
# The benchmark's smoke run compares against these.
command -v powerpc-linux-gnu-readelf >/dev/null || missing+=(binutils-powerpc-linux-gnu)
[ -x /usr/bin/time ] || missing+=(time)
if ((${#missing[@]})); then
    echo "installing ${missing[*]}" >&2
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc)

run_suite() {
    local name=$1
    shift
    echo "=== $name"
    cmake -S . -B "build-$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWINSCAN_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
    cmake --build "build-$name" -j"$jobs"
    ctest --test-dir "build-$name" --output-on-failure -j"$jobs"
}

run_suite gcc -DCMAKE_CXX_COMPILER=g++

# Once and small, only to prove that the benchmark still runs and every contender agrees.
echo "=== benchmark (smoke run)"
bench_dir=$(mktemp -d)
trap 'rm -rf "$bench_dir"' EXIT
python3 bench/benchmark.py --tool build-gcc/twinscan --sizes 10000 --runs 1 --workdir "$bench_dir"

# Distinct exit codes, so that a sanitizer finding never passes for the tool's own status 1.
export ASAN_OPTIONS=exitcode=86:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=exitcode=87:print_stacktrace=1
run_suite clang-sanitize -DCMAKE_CXX_COMPILER=clang++ -DTWINSCAN_SANITIZE=ON
