#!/usr/bin/env bash
# Times a page build, from page source to loadable module, for the pages in
# bench/pages and a set of compiler and linker configurations. Each line is
# the median of RUNS builds (default 7) through the engine's own build path
# (precompiler, compiler driver, dlopen); "tool cpu" is the CPU time of the
# compiler and linker processes, which other load on the machine disturbs
# less than wall time.
#
#   bench/page_build.sh [RUNS]        needs a normal build in build/
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
cmake --build build --target zyt_page_build_bench ZYTPageKitPch >/dev/null

root=$PWD
bench=build/bin/zyt_page_build_bench
pch_dir=$root/build/pagekit
kit_include=$root/pagekit
for folder in lib isapi obj tools odbc; do
    if [ -d "$root/$folder/include" ]; then
        kit_include=$kit_include:$root/$folder/include
    fi
done
libs=""
for lib in ZYTLib ZYTObj ZYTTools ZYTODBC; do
    if [ -f "build/lib/lib$lib.so" ]; then
        libs="$libs -l$lib"
    fi
done

export LD_LIBRARY_PATH=$root/build/lib
library_path=$root/build/lib

# Each configuration changes one thing against an earlier one.
# name | compiler template | linker template | include path
cc="g++ -c -fPIC -fno-gnu-unique -std=c++17 -pthread"
ld="g++ -shared -pthread"
configs=(
    "A default templates (-O2, ld.bfd)|$cc -O2 %opt %out %src|$ld %opt %out %src$libs|$kit_include"
    "B A, compile step only|$cc -O2 %opt %out %src|true|$kit_include"
    "C A + precompiled kit|$cc -O2 %opt %out %src|$ld %opt %out %src$libs|$pch_dir:$kit_include"
    "D C + gold linker|$cc -O2 %opt %out %src|$ld -fuse-ld=gold %opt %out %src$libs|$pch_dir:$kit_include"
    "E D at -O1|$cc -O1 %opt %out %src|$ld -fuse-ld=gold %opt %out %src$libs|$pch_dir:$kit_include"
    "F D at -O0|$cc -O0 %opt %out %src|$ld -fuse-ld=gold %opt %out %src$libs|$pch_dir:$kit_include"
    "G F without precompiled kit|$cc -O0 %opt %out %src|$ld -fuse-ld=gold %opt %out %src$libs|$kit_include"
    "H F + -pipe|$cc -O0 -pipe %opt %out %src|$ld -fuse-ld=gold %opt %out %src$libs|$pch_dir:$kit_include"
)
if [ -n "${ZYT_BENCH_ONLY:-}" ]; then
    configs=("${configs[@]:$ZYT_BENCH_ONLY:1}")
fi

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# The configurations take turns, one build each per round, so that changes of
# the machine's other load spread over all of them alike.
for page in bench/pages/small.zyt bench/pages/large.zyt; do
    echo "== $page ($(wc -l <"$page") lines), median of $runs builds, ms"
    declare -A wall=() cpu=()
    for ((round = 0; round < runs; round++)); do
        for index in "${!configs[@]}"; do
            IFS='|' read -r name compiler linker include <<<"${configs[$index]}"
            line=$("$bench" "$page" 1 "$compiler" "$linker" \
                PATH=/usr/bin:/bin CPLUS_INCLUDE_PATH="$include" LIBRARY_PATH="$library_path")
            wall[$index]+=" $(sed 's/.*total \([0-9.]*\).*/\1/' <<<"$line")"
            cpu[$index]+=" $(sed 's/.*tool cpu \([0-9.]*\).*/\1/' <<<"$line")"
        done
    done
    printf '%-34s %8s %9s\n' configuration total "tool cpu"
    for index in "${!configs[@]}"; do
        IFS='|' read -r name _ <<<"${configs[$index]}"
        printf '%-34s %8.0f %9.0f\n' "$name" "$(median <<<"${wall[$index]}")" "$(median <<<"${cpu[$index]}")"
    done
    unset wall cpu
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
