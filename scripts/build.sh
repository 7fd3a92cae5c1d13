#!/usr/bin/env bash
# Configures and builds ZYT.
#   scripts/build.sh              release-with-debug-info build in build/
#   scripts/build.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
#   scripts/build.sh --tsan       ThreadSanitizer build in build-tsan/
#   scripts/build.sh --serve      only what serving needs, in build/
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
sanitize=""
target=()
case "${1:-}" in
    --serve) target=(--target ZYTServe) ;;
    --sanitize) dir=build-asan; sanitize="address,undefined" ;;
    --tsan) dir=build-tsan; sanitize="thread" ;;
    "") ;;
    *) echo "usage: $0 [--sanitize|--tsan|--serve]" >&2; exit 2 ;;
esac

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
# A compiler cache, when one is installed, makes rebuilds of other checkouts
# and build trees cheap; the build does not need it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "${generator[@]}" "${launcher[@]}" -DZYT_SANITIZE="$sanitize"
fi
cmake --build "$dir" -j "$(nproc)" "${target[@]}"
