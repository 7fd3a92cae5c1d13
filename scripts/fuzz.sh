#!/usr/bin/env bash
# Builds every fuzz target of the repository (the "*_fuzz" targets of the
# folders' CMakeLists) with clang, libFuzzer, AddressSanitizer and UBSan in
# build-fuzz/, runs each for a bounded time and prints what each run did.
#   scripts/fuzz.sh [seconds per target, default 60] [name filter, a regex]
#
# Each target keeps its corpus in build-fuzz/corpus/<target>/ between runs and
# starts from the seeds in <folder>/fuzz/corpus/<target>/ when there are any;
# <folder>/fuzz/<target>.dict is passed as its dictionary. An input that makes
# a target fail is written to build-fuzz/artifacts/; the script then exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
filter="${2:-.}"
dir=build-fuzz

if [ ! -f "$dir/CMakeCache.txt" ]; then
    generator=()
    if command -v ninja >/dev/null 2>&1; then
        generator=(-G Ninja)
    fi
    CC=clang CXX=clang++ cmake -S . -B "$dir" "${generator[@]}" -DZYT_BUILD_FUZZERS=ON \
        -DZYT_BUILD_TESTS=OFF -DZYT_SANITIZE=address,undefined >/dev/null
fi

mapfile -t targets < <(cmake --build "$dir" --target help | grep -oE '\b[A-Za-z0-9]+_fuzz\b' |
    sort -u | grep -E "$filter" || true)
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no target matches '$filter'" >&2
    exit 2
fi
cmake --build "$dir" --target "${targets[@]}"

mkdir -p "$dir/artifacts" "$dir/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=0
summary=()
for target in "${targets[@]}"; do
    source=$(find . -path "./build*" -prune -o -path ./.git -prune -o \
        -name "$target.cpp" -path "*/fuzz/*" -print | head -n 1)
    folder=$(dirname "$source")
    corpus="$dir/corpus/$target"
    mkdir -p "$corpus"
    args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10
        -artifact_prefix="$dir/artifacts/$target-" "$corpus")
    if [ -d "$folder/corpus/$target" ]; then
        args+=("$folder/corpus/$target")
    fi
    if [ -f "$folder/$target.dict" ]; then
        args=(-dict="$folder/$target.dict" "${args[@]}")
    fi
    before=$(find "$dir/artifacts" -name "$target-*" | wc -l)
    echo "fuzz: $target for ${seconds}s"
    status=0
    "$dir/bin/$target" "${args[@]}" >"$dir/logs/$target.log" 2>&1 || status=$?
    after=$(find "$dir/artifacts" -name "$target-*" | wc -l)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$target.log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/logs/$target.log" | tail -n 1)
    units=$(find "$corpus" -type f | wc -l)
    found=$((after - before))
    if [ "$status" -ne 0 ]; then
        failed=1
        [ "$found" -eq 0 ] && found=1
        echo "fuzz: $target failed (exit $status); see $dir/logs/$target.log" >&2
    fi
    summary+=("$(printf '%-24s %12s %10s %8s %8s' "$target" "${runs:-?}" "${speed:-?}" "$units" "$found")")
done

printf '%-24s %12s %10s %8s %8s\n' target executions exec/s corpus crashes
printf '%s\n' "${summary[@]}"
exit $failed
