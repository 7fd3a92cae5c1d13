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

# name | compiler template | linker template | include path
configs=(
    "default templates|g++ -c -O2 -fPIC -fno-gnu-unique -std=c++17 -pthread %opt %out %src|g++ -shared -pthread %opt %out %src$libs|$kit_include"
    "default, compile only|g++ -c -O2 -fPIC -fno-gnu-unique -std=c++17 -pthread %opt %out %src|true|$kit_include"
    "default + precompiled kit|g++ -c -O2 -fPIC -fno-gnu-unique -std=c++17 -pthread %opt %out %src|g++ -shared -pthread %opt %out %src$libs|$pch_dir:$kit_include"
    "-O1 + precompiled kit|g++ -c -O1 -fPIC -fno-gnu-unique -std=c++17 -pthread %opt %out %src|g++ -shared -pthread %opt %out %src$libs|$pch_dir:$kit_include"
    "-O0 (kit parsed)|g++ -c -O0 -fPIC -fno-gnu-unique -std=c++17 -pthread %opt %out %src|g++ -shared -pthread %opt %out %src$libs|$kit_include"
    "-O1 + precompiled kit + gold|g++ -c -O1 -fPIC -fno-gnu-unique -std=c++17 -pthread %opt %out %src|g++ -shared -fuse-ld=gold -pthread %opt %out %src$libs|$pch_dir:$kit_include"
)
if [ -n "${ZYT_BENCH_ONLY:-}" ]; then
    configs=("${configs[@]:$ZYT_BENCH_ONLY:1}")
fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for page in bench/pages/small.zyt bench/pages/large.zyt; do
    echo "== $page ($(wc -l <"$page") lines)"
    for config in "${configs[@]}"; do
        IFS='|' read -r name compiler linker include <<<"$config"
        printf '%-32s ' "$name"
        "$bench" "$page" "$runs" "$compiler" "$linker" \
            PATH=/usr/bin:/bin CPLUS_INCLUDE_PATH="$include" LIBRARY_PATH="$root/build/lib"
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
