#!/usr/bin/env bash
# A generated site of many pages (1,000 unless told) served by zyt-server with
# the production page settings (-O2, the precompiled page kit, "CheckSourceCode"
# on, "ModulePoolingTime" 1 minute):
#   - the time zyt-precompile takes to build the site;
#   - the server's resident memory and mappings with one page loaded, with
#     every page loaded, after the idle unload (a page unused for the
#     pooling time is freed at the next flush, every 20 s) and a minute
#     after that;
#   - the time of a first request to a page not loaded, against a request to
#     a loaded page;
#   - requests per second and the server's CPU per request when requests
#     spread over all pages at random (wrk with a Lua script), against
#     requests to one page.
#
#   bench/site1000.sh [PAGES]            needs a normal build in build/
#   DURATION=20 CONNECTIONS=32 bench/site1000.sh 200
#   PROFILE=1 bench/site1000.sh 200      also a perf profile of the worker
#                                        under each wrk run
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

pages=${1:-1000}
DURATION=${DURATION:-20}
CONNECTIONS=${CONNECTIONS:-32}
PER_DIR=100
SAMPLE=${SAMPLE:-40}

command -v wrk >/dev/null || { echo "bench: wrk missing (scripts/bootstrap.sh --bench)" >&2; exit 1; }
cmake --build build --target zyt-server zyt-precompile ZYT ZYTPageKitPch ZYTTools ZYTODBC >/dev/null
split_cpus
begin_run zyt-site
mkdir -p "$work/site" "$work/engine" "$work/modules" "$work/logs"
echo "$pages pages, $PER_DIR a directory; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- the site and its settings ----------------------------------------------------
for ((i = 0; i < pages; i++)); do
    dir="$work/site/d$(( i / PER_DIR ))"
    [ -d "$dir" ] || mkdir "$dir"
    printf '%s\n' '<%!global:#define ZYT_PAGE_SESSION false' \
        "%><html><body><h1>Page $i</h1><p>Hello, <%= Request.QueryString(\"name\") %>!</p></body></html>" \
        >"$dir/p$i.zyt"
done
cp build/lib/ZYT.so "$work/engine/"
sed -e "s|^EnginePath = .*|EnginePath = $work/engine/|" \
    -e "s|^ModulesPath = .*|ModulesPath = $work/modules/|" \
    -e "s|^CheckSourceCode = .*|CheckSourceCode = True|" \
    -e "s|^ModulePoolingTime = .*|ModulePoolingTime = 1|" \
    -e "/^CompilerCmdLine/s/ -O[01] / -O2 /" \
    build/lib/zyt.conf >"$work/engine/zyt.conf"

# --- precompiling ------------------------------------------------------------------
/usr/bin/time -f "%e %U %S" -o "$work/precompile.time" \
    build/bin/zyt-precompile --plain --engine-dir "$work/engine/" "$work/site" >"$work/logs/precompile.out" ||
    { tail -20 "$work/logs/precompile.out" >&2; exit 1; }
read -r wall user sys <"$work/precompile.time"
awk -v w="$wall" -v u="$user" -v s="$sys" -v n="$pages" 'BEGIN {
    printf "zyt-precompile: %.1f s wall, %.1f s CPU (compiler and linker included); per page %.0f ms wall, %.0f ms CPU\n",
           w, u + s, w * 1000 / n, (u + s) * 1000 / n }'
echo "load average after precompiling: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- the server --------------------------------------------------------------------
taskset -c "$SERVER_CPUS" build/bin/zyt-server --root "$work/site" --port 0 \
    --extension "$work/engine/ZYT.so" --threads "$server_cpu_count" --access-log off \
    >"$work/logs/zyt.out" 2>&1 &
zyt_pid=$!
pids+=("$zyt_pid")
port=$(zyt_server_port "$work/logs/zyt.out")
# The supervisor runs no page: memory is the worker's, CPU both processes'.
worker_pid=$(pgrep -P "$zyt_pid" | head -1)
[ -n "$worker_pid" ] || { echo "bench: no worker process" >&2; exit 1; }

# A keep-alive client: "all" asks for every page once; "time" asks for a
# sample of pages twice each and prints the median and the largest time of
# the first and of the second requests in ms. Each answer must be its page.
cat >"$work/client.py" <<'PY'
import http.client, random, statistics, sys, time
port, pages, per, mode = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
conn = http.client.HTTPConnection("127.0.0.1", port)
def get(i):
    start = time.perf_counter()
    conn.request("GET", "/d%d/p%d.zyt?name=bench" % (i // per, i))
    answer = conn.getresponse()
    body = answer.read()
    took = (time.perf_counter() - start) * 1000
    if answer.status != 200 or ("<h1>Page %d</h1>" % i).encode() not in body:
        sys.exit("page %d: %d %r" % (i, answer.status, body[:300]))
    return took
if mode == "all":
    for i in range(pages):
        get(i)
else:
    sample = random.Random(7).sample(range(pages), min(int(sys.argv[5]), pages))
    first = [get(i) for i in sample]
    again = [get(i) for i in sample]
    print("%.2f %.2f %.2f %.2f" % (statistics.median(first), max(first),
                                   statistics.median(again), max(again)))
PY
client() { python3 "$work/client.py" "$port" "$pages" "$PER_DIR" "$@"; }

# Resident memory (kB), proportional set size (kB) and mappings of the worker.
memory() {
    local rss pss maps
    rss=$(awk '/^Rss:/ {print $2}' "/proc/$worker_pid/smaps_rollup")
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$worker_pid/smaps_rollup")
    maps=$(wc -l <"/proc/$worker_pid/maps")
    echo "$rss $pss $maps"
}

show_memory() { awk -v r="$1" -v p="$2" -v m="$3" 'BEGIN { printf "RSS %.1f MB, PSS %.1f MB, %d mappings", r / 1024, p / 1024, m }'; }

client time 1 >/dev/null
read -r rss1 pss1 maps1 <<<"$(memory)"
client all
read -r rssN pssN mapsN <<<"$(memory)"
echo "memory, one page loaded:    $(show_memory "$rss1" "$pss1" "$maps1")"
echo "memory, all pages loaded:   $(show_memory "$rssN" "$pssN" "$mapsN")"
awk -v r1="$rss1" -v rn="$rssN" -v p1="$pss1" -v pn="$pssN" -v m1="$maps1" -v mn="$mapsN" -v n="$pages" 'BEGIN {
    printf "one loaded page costs:      RSS %.1f kB, PSS %.1f kB, %.1f mappings\n",
           (rn - r1) / (n - 1), (pn - p1) / (n - 1), (mn - m1) / (n - 1) }'

# --- the idle unload --------------------------------------------------------------
# Pages unused for a minute are freed by the next flush: wait until the
# mappings fall back (at most 3 minutes).
idle_start=$(date +%s)
for _ in $(seq 1 36); do
    sleep 5
    read -r rssU pssU mapsU <<<"$(memory)"
    [ "$mapsU" -le $(( maps1 + (mapsN - maps1) / 10 )) ] && break
done
echo "memory, after the idle unload ($(( $(date +%s) - idle_start )) s idle): $(show_memory "$rssU" "$pssU" "$mapsU")"
# The worker asks its allocator every 30 s to give back pages freed longer
# than its decay time ago, dating them from the first time it asks: the
# memory the unload freed is back with the system a minute later.
sleep 60
read -r rssL pssL mapsL <<<"$(memory)"
echo "memory, a minute later:     $(show_memory "$rssL" "$pssL" "$mapsL")"

read -r first_median first_max again_median again_max <<<"$(client time "$SAMPLE")"
echo "first request to a page not loaded ($SAMPLE pages): median $first_median ms, largest $first_max ms;" \
     "the same pages again: median $again_median ms, largest $again_max ms"

# --- requests spread over all pages -----------------------------------------------
cat >"$work/spread.lua" <<LUA
local pages, per = $pages, $PER_DIR
local counter = 0
function setup(thread)
    counter = counter + 1
    thread:set("seed", counter)
end
function init(args)
    math.randomseed(os.time() + seed)
end
function request()
    local i = math.random(0, pages - 1)
    return wrk.format(nil, "/d" .. math.floor(i / per) .. "/p" .. i .. ".zyt?name=bench")
end
LUA
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { cat "/proc/$zyt_pid/stat" "/proc/$worker_pid/stat" | sed 's/.*) //' | awk '{t += $12 + $13} END {print t}'; }
# $1: name, then wrk's arguments. Prints requests/s, p99 and the server's CPU
# per request.
measure() {
    local name=$1 before after out requests
    shift
    local profile=""
    if [ -n "${PROFILE:-}" ]; then
        profile="$work/profile-$(tr -c 'a-z0-9\n' '-' <<<"$name").data"
        perf record -q -F 499 -g -p "$worker_pid" -o "$profile" -- sleep "$DURATION" 2>/dev/null &
    fi
    before=$(cpu_ticks)
    out=$(taskset -c "$CLIENT_CPUS" wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" --latency "$@")
    after=$(cpu_ticks)
    if [ -n "$profile" ]; then
        wait $!
        echo "profile of the worker, $name (self time):"
        { perf report -q -i "$profile" --no-children --sort dso,symbol --stdio -g none 2>/dev/null |
              grep -v '^$' | sed 's/ *- *- *$//' | head -15; } || true
    fi
    if grep -q "Non-2xx\|Socket errors" <<<"$out"; then
        echo "bench: $name answered errors:" >&2
        echo "$out" >&2
        exit 1
    fi
    requests=$(awk '/requests in/ {print $1}' <<<"$out")
    awk -v name="$name" -v rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")" \
        -v p99="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")" \
        -v t=$(( after - before )) -v hz="$ticks_per_second" -v n="$requests" 'BEGIN {
        printf "%-28s %9.0f requests/s, p99 %6.2f ms, server CPU %5.1f us a request\n",
               name, rps, p99, t * 1000000 / hz / n }'
}
client all
echo "wrk: $CONNECTIONS connections, ${DURATION}s each; server on CPUs $SERVER_CPUS, wrk on $CLIENT_CPUS"
measure "one page (p0)" "http://127.0.0.1:$port/d0/p0.zyt?name=bench"
measure "random pages of $pages" -s "$work/spread.lua" "http://127.0.0.1:$port"
read -r rssW pssW mapsW <<<"$(memory)"
echo "memory after the runs:      $(show_memory "$rssW" "$pssW" "$mapsW")"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
