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
# A terminal for the console tests, and strace for the benchmark's count of bytes read.
command -v tmux >/dev/null || missing+=(tmux)
command -v strace >/dev/null || missing+=(strace)
# The benchmark's chart, which a test draws.
[ -d /usr/lib/python3/dist-packages/matplotlib ] || missing+=(python3-matplotlib)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
# Sources of the Turkish and GB18030 locales that the locale tests generate with localedef.
[ -f /usr/share/i18n/locales/tr_TR ] && [ -f /usr/share/i18n/charmaps/GB18030.gz ] || missing+=(locales)
# The independent ELF reader of the corpus check.
[ -d /usr/lib/python3/dist-packages/elftools ] || missing+=(python3-pyelftools)
# The package checks: dependencies of the .deb, and the manual page's lint and rendering.
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v groff >/dev/null || missing+=(groff)
command -v man >/dev/null || missing+=(man-db)
command -v lintian >/dev/null || missing+=(lintian)
# The benchmark's smoke run also compares against llvm-readelf.
command -v llvm-readelf >/dev/null || missing+=(llvm)
command -v clang-tidy >/dev/null || missing+=(clang-tidy)
command -v cppcheck >/dev/null || missing+=(cppcheck)
# libFuzzer's runtime.
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || missing+=(libclang-rt-14-dev)
# The Windows build and its tests under wine.
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null || missing+=(wine wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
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
echo "=== install and packages"
bash tests/packaging/check_packages.sh linux build-gcc
bash tests/packaging/check_reproducible.sh linux

# Once and small, only to prove that the benchmark still runs and every contender agrees.
echo "=== benchmark (smoke run)"
bench_dir=$(mktemp -d)
wine_prefix=""
cleanup() {
    rm -rf "$bench_dir"
    if [ -n "$wine_prefix" ]; then
        WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
        rm -rf "$wine_prefix"
    fi
}
trap cleanup EXIT
# It must clean up after itself: its files go to a fresh temporary folder, removed at the end.
TMPDIR=$bench_dir python3 bench/benchmark.py --tool build-gcc/twinscan --sizes 10000 --debug-sizes 10000 \
    --debug-bytes 4000000 --le64-sizes 10000 --locale-sizes 10000 --windows-tool none --runs 1 --no-library-pair \
    --unstripped 2000
left=$(ls -A "$bench_dir")
[ -z "$left" ] || { echo "the benchmark left $left behind" >&2; exit 1; }

# Distinct exit codes, so that a sanitizer finding never passes for the tool's own status 1.
export ASAN_OPTIONS=exitcode=86:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=exitcode=87:print_stacktrace=1
run_suite clang-sanitize -DCMAKE_CXX_COMPILER=clang++ -DTWINSCAN_SANITIZE=ON
unset ASAN_OPTIONS UBSAN_OPTIONS

# TwinScan.exe, cross-built with MinGW-w64; its tests run under wine in a fresh prefix, with one
# wine server kept up for the whole suite so that each run of the tool starts quickly.
wine_prefix=$(mktemp -d)
export WINEPREFIX=$wine_prefix WINEDEBUG=-all
wineserver -p
wineboot --init >/dev/null 2>&1
run_suite windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The benchmark with TwinScan.exe under wine leaves nothing behind, run to its end or stopped
# with Ctrl+C while wine is up.
echo "=== benchmark under wine (smoke run and an interrupted run)"
for stop in no yes; do
    bench_tmp=$(mktemp -d)
    TMPDIR=$bench_tmp python3 bench/benchmark.py --tool build-gcc/twinscan --windows-tool build-windows/TwinScan.exe \
        --sizes 10000 --archive none --no-library-pair --no-peers --runs 1 --unstripped none >/dev/null 2>&1 &
    bench_pid=$!
    if [ "$stop" = yes ]; then
        # Stopped once wine is starting up.
        for _ in $(seq 300); do
            [ -n "$(find "$bench_tmp" -path '*/wine-tmp/wine-*' 2>/dev/null)" ] && break
            sleep 0.1
        done
        sleep 1
        kill -INT "$bench_pid"
    fi
    wait "$bench_pid" || [ "$stop" = yes ]
    left=$(ls -A "$bench_tmp")
    rm -rf "$bench_tmp"
    [ -z "$left" ] || { echo "the benchmark (stopped: $stop) left $left behind" >&2; exit 1; }
done
bash tests/packaging/check_packages.sh windows build-windows
bash tests/packaging/check_reproducible.sh windows
# One file to copy: it may import system DLLs only.
imports=$(x86_64-w64-mingw32-objdump -p build-windows/TwinScan.exe | sed -n 's/^\tDLL Name: //p')
echo "TwinScan.exe imports: $(echo $imports)"
if echo "$imports" | grep -viqE '^(kernel32|msvcrt|user32|advapi32|ntdll)\.dll$'; then
    echo "TwinScan.exe needs a DLL that Windows does not ship" >&2
    exit 1
fi

echo "=== static analysis"
cmake -S . -B build-tidy -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTWINSCAN_TESTS=OFF \
    -DTWINSCAN_FUZZ=ON >/dev/null
run-clang-tidy -p build-tidy -quiet -j "$jobs" "$PWD/(src|fuzz)/.*\.cpp" >build-tidy/clang-tidy.log 2>&1 ||
    { grep -E "(error|warning):" build-tidy/clang-tidy.log; exit 1; }
echo "clang-tidy: clean"
cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ --error-exitcode=1 \
    --inline-suppr --quiet --suppress=missingIncludeSystem -I src src fuzz
echo "cppcheck: clean"

echo "=== fuzzing"
bash scripts/fuzz.sh 60
