#!/usr/bin/env bash
# Fuzzes one reader for a while: scripts/fuzz.sh TARGET MINUTES
#   TARGET: projectfile, projectjson, tablecsv, tablexlsx, zipread, settingsfile
#           identitylist or dayrecord (the libFuzzer targets under tests/fuzz/)
# Builds the target with clang, libFuzzer and the address and undefined-behaviour
# sanitizers into ./build-fuzz, then runs it on one core, starting from the kept
# corpus. New inputs that reach new code go to build-fuzz/corpus-TARGET (copy the
# interesting ones into tests/data/fuzz-*/ to keep them); an input that breaks a
# check or trips a sanitizer is written as build-fuzz/crash-TARGET-*.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# != 2)) || ! [[ "$2" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 TARGET MINUTES" >&2
    exit 2
fi
target=$1
minutes=$2

corpus=$(sed -n 's/.*\b'"$target"':\([a-z]*\).*/\1/p' CMakeLists.txt | head -n1)
if [[ -z "$corpus" ]]; then
    echo "unknown fuzz target '$target'; the targets are listed in DTU_FUZZ_TARGETS in CMakeLists.txt" >&2
    exit 2
fi

# clang and its libFuzzer runtime (only this script needs them).
runtime() { clang -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null; }
if ! command -v clang++ >/dev/null 2>&1 || [[ ! -f "$(runtime)" ]]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDTU_BUILD_FUZZ=ON \
    -DDTU_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "${launcher[@]}" >/dev/null
cmake --build build-fuzz --target "fuzz_$target"

work=build-fuzz/corpus-$target
mkdir -p "$work"
# Words of the format, where the target has a dictionary.
dict=()
if [[ -f tests/fuzz/$target.dict ]]; then
    dict=(-dict="tests/fuzz/$target.dict")
fi
# One process on one core: the machine may be shared.
exec build-fuzz/tests/fuzz/fuzz_"$target" -max_total_time=$((minutes * 60)) "${dict[@]}" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/crash-"$target"- \
    "$work" "tests/data/fuzz-$corpus"
