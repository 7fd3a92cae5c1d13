#!/usr/bin/env bash
# The cost of the supervisor design per request: zyt-server as it is (a
# supervisor and its workers) against the single-process zyt-server of an
# earlier revision, side by side in one run, on the loaded hello page, with
# wrk on loopback.
#
#   bench/workers.sh                 the previous server from the revision
#                                    where this branch left main
#   PREVIOUS=<rev> bench/workers.sh  another revision to compare with
#   DURATION=10 ROUNDS=5 CONNECTIONS=32 bench/workers.sh
#
# The previous revision's zyt-server is built from `git archive` in a
# temporary directory (the program only; both servers load this build's
# ZYT.so, each from its own engine and modules directories). Figures are
# measured in turns, ROUNDS times over, and reported as medians: requests
# per second and the median latency. Takes about 2 * ROUNDS * DURATION
# seconds plus the build; bounded by those settings.
set -euo pipefail
cd "$(dirname "$0")/.."

DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-3}
CONNECTIONS=${CONNECTIONS:-16}
PREVIOUS=${PREVIOUS:-$(git merge-base HEAD main)}

command -v wrk >/dev/null || { echo "bench: wrk is missing (scripts/bootstrap.sh --bench)" >&2; exit 1; }
if [ ! -x build/bin/zyt-server ] || [ ! -f build/lib/ZYT.so ]; then
    scripts/build.sh
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zyt-workers-bench-XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# --- the previous server ---------------------------------------------------------
mkdir -p "$work/previous"
git archive "$PREVIOUS" | tar -x -C "$work/previous"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$work/previous" -B "$work/previous/build" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/previous/build" --target zyt-server >/dev/null

mkdir -p "$work/site" "$work/logs"
cp bench/pages/hello.zyt "$work/site/"

start() {  # name program [options...] -> sets ports[name]
    local name=$1 program=$2 dir="$work/$1"
    shift 2
    mkdir -p "$dir/engine" "$dir/modules"
    cp build/lib/ZYT.so "$dir/engine/"
    sed -e "s|^EnginePath = .*|EnginePath = $dir/engine/|" \
        -e "s|^ModulesPath = .*|ModulesPath = $dir/modules/|" \
        -e "/^CompilerCmdLine/s/ -O[01] / -O2 /" \
        build/lib/zyt.conf >"$dir/engine/zyt.conf"
    "$program" --root "$work/site" --port 0 --extension "$dir/engine/ZYT.so" \
        --access-log off "$@" >"$work/logs/$name.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        grep -q 'http://' "$work/logs/$name.out" 2>/dev/null && break
        sleep 0.1
    done
    ports[$name]=$(grep -o 'http://[^ ]*' "$work/logs/$name.out" | head -1 |
                  sed 's|.*:\([0-9]*\)/$|\1|')
    [ -n "${ports[$name]}" ] || { cat "$work/logs/$name.out" >&2; exit 1; }
    curl -sf "http://127.0.0.1:${ports[$name]}/hello.zyt" >/dev/null  # built and loaded
}
declare -A ports
start previous "$work/previous/build/bin/zyt-server"
start workers1 build/bin/zyt-server --workers 1
start workers2 build/bin/zyt-server --workers 2
names=(previous workers1 workers2)

to_ms() {  # wrk's "1.23ms", "850.00us", "1.02s"
    awk -v v="$1" 'BEGIN {
        if (v ~ /us$/) { sub(/us$/, "", v); print v / 1000 }
        else if (v ~ /ms$/) { sub(/ms$/, "", v); print v + 0 }
        else { sub(/s$/, "", v); print v * 1000 } }'
}
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

declare -A rps latency
for round in $(seq 1 "$ROUNDS"); do
    for name in "${names[@]}"; do
        out=$(wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" --latency \
            "http://127.0.0.1:${ports[$name]}/hello.zyt")
        if grep -q 'Non-2xx\|Socket errors' <<<"$out"; then
            echo "bench: $name round $round had errors:" >&2
            echo "$out" >&2
        fi
        rps[$name]+="$(awk '/^Requests\/sec/ { print $2 }' <<<"$out") "
        latency[$name]+="$(to_ms "$(awk '$1 == "50%" { print $2 }' <<<"$out")") "
    done
done

echo "hello.zyt, $CONNECTIONS connections, $ROUNDS rounds of ${DURATION}s taken in turns (medians);"
echo "previous: single-process zyt-server of $(git rev-parse --short "$PREVIOUS")"
printf '%-10s %12s %14s %12s\n' server requests/s "median ms" "vs previous"
base=$(tr ' ' '\n' <<<"${rps[previous]}" | grep . | median)
for name in "${names[@]}"; do
    r=$(tr ' ' '\n' <<<"${rps[$name]}" | grep . | median)
    l=$(tr ' ' '\n' <<<"${latency[$name]}" | grep . | median)
    printf '%-10s %12.0f %14.3f %12.2f\n' "$name" "$r" "$l" "$(awk -v a="$r" -v b="$base" 'BEGIN { print a / b }')"
done
