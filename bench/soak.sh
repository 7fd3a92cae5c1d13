#!/usr/bin/env bash
# A long run of zyt-server over the example site: wrk asks for the example
# pages in turn (every page a visitor can GET, the database pages included)
# on many connections until a given number of requests is answered, in
# segments; after each segment the script prints the segment's requests,
# errors and the server's resident memory, so a leak shows as a column that
# keeps growing once the site is warm.
#
# Every request comes without a cookie, as from a new visitor, so each page
# that keeps session state starts a session (of the pages, session.zyt
# stores one). The session table is bounded (ZYT_MAX_SESSIONS, 100,000 by
# default); the run sets the bound to MAX_SESSIONS (10,000 unless told), so
# that the table reaches it during the warm-up and the memory after it shows
# anything else that grows. As a site would, the run has the driver
# manager's connection pooling on (POOLING=No: off; every real connect of
# the SQLite driver then costs a few kilobytes it never gives back).
#
#   bench/soak.sh                            1,000,000 requests, 128 connections
#   REQUESTS=200000 CONNECTIONS=64 SEGMENT=5 bench/soak.sh
#   SERVER_CPUS=0 CLIENT_CPUS=1 bench/soak.sh   which processors the server
#                                            and wrk run on (default: half each)
#
# It exits 1 when any request failed (a status other than 2xx/3xx, or a
# socket error), and prints the first segment's and the last segments'
# memory side by side. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

REQUESTS=${REQUESTS:-1000000}
CONNECTIONS=${CONNECTIONS:-128}
SEGMENT=${SEGMENT:-10}
WRK_THREADS=${WRK_THREADS:-2}
# A request that takes longer than this counts as failed.
TIMEOUT=${TIMEOUT:-10s}
MAX_SESSIONS=${MAX_SESSIONS:-10000}
POOLING=${POOLING:-Yes}

scripts/bootstrap.sh --bench
if [ ! -x build/bin/zyt-server ] || [ ! -f build/lib/ZYT.so ]; then
    scripts/build.sh --serve
fi
split_cpus
begin_run zyt-soak

# The site, its data source and its engine, all private to the run.
mkdir -p "$work/site" "$work/engine" "$work/modules" "$work/odbc"
cp -r examples/site/. "$work/site/"
cp build/lib/ZYT.so "$work/engine/"
sed -e "s|^EnginePath = .*|EnginePath = $work/engine/|" \
    -e "s|^ModulesPath = .*|ModulesPath = $work/modules/|" \
    build/lib/zyt.conf >"$work/engine/zyt.conf"
printf '[ODBC]\nPooling = %s\n\n[SQLite3]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nCPTimeout = 60\n' \
    "$POOLING" >"$work/odbc/odbcinst.ini"
printf '[zyt-guestbook]\nDriver = SQLite3\nDatabase = %s/guestbook.sqlite\nTimeout = 2000\n' \
    "$work/odbc" >"$work/odbc/odbc.ini"
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini

ZYT_MAX_SESSIONS=$MAX_SESSIONS taskset -c "$SERVER_CPUS" build/bin/zyt-server --root "$work/site" --port 0 \
    --extension "$work/engine/ZYT.so" --access-log off >"$work/server.out" 2>&1 &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 1 100); do
    grep -q 'http://' "$work/server.out" 2>/dev/null && break
    sleep 0.1
done
base=$(grep -o 'http://[^ ]*' "$work/server.out" | head -1)
[ -n "$base" ] || { cat "$work/server.out" >&2; exit 1; }
base=${base%/}

# The pages a visitor can GET; broken.zyt and throw.zyt answer errors on
# purpose and are left out.
pages=(/ /hello.zyt "/query.zyt?name=soak&n=3" /template.zyt /cookies.zyt /application.zyt
       /static.zyt /guestbook.zyt /session.zyt /form.zyt /contact.zyt /upload.zyt
       /transaction.zyt /style.css)
for page in "${pages[@]}"; do
    wait_for "$base$page"
done
{
    echo 'local paths = {'
    for page in "${pages[@]}"; do
        echo "  \"$page\","
    done
    echo '}'
    cat <<'LUA'
local next = 0
request = function()
    next = next % #paths + 1
    return wrk.format("GET", paths[next])
end
LUA
} >"$work/pages.lua"

# Resident memory of the server: the supervisor and its workers, in KiB.
server_rss() {
    local total=0 pid
    for pid in "$server_pid" $(pgrep -P "$server_pid" || true); do
        if [ -r "/proc/$pid/status" ]; then
            total=$(( total + $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status") ))
        fi
    done
    echo "$total"
}

echo "zyt-server at $base (CPUs $SERVER_CPUS), wrk on CPUs $CLIENT_CPUS, $CONNECTIONS connections,"
echo "${#pages[@]} pages in turn, segments of ${SEGMENT}s until $REQUESTS requests"
printf '%8s %10s %10s %8s %8s %10s\n' segment requests total req/s errors "RSS KiB"
total=0
errors=0
segment=0
rss_list=()
while [ "$total" -lt "$REQUESTS" ]; do
    segment=$(( segment + 1 ))
    out=$(taskset -c "$CLIENT_CPUS" wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d"${SEGMENT}s" \
        --timeout "$TIMEOUT" -s "$work/pages.lua" "$base")
    n=$(awk '/requests in/ {print $1}' <<<"$out")
    rate=$(awk '/Requests\/sec/ {printf "%d", $2}' <<<"$out")
    bad=$(awk '/Non-2xx or 3xx/ {s += $NF}
               /Socket errors/ {gsub(",", ""); s += $4 + $6 + $8 + $10}
               END {print s + 0}' <<<"$out")
    total=$(( total + n ))
    errors=$(( errors + bad ))
    rss=$(server_rss)
    rss_list+=("$rss")
    printf '%8d %10d %10d %8d %8d %10d\n' "$segment" "$n" "$total" "$rate" "$bad" "$rss"
    if [ "$bad" -ne 0 ]; then
        echo "$out" >&2
    fi
done

echo
echo "requests: $total, errors: $errors"
count=${#rss_list[@]}
if [ "$count" -ge 4 ]; then
    # Warm-up: the first quarter of the run (pages built, sessions filled).
    warm=$(( count / 4 ))
    echo "RSS after warm-up (segment $(( warm + 1 ))): ${rss_list[$warm]} KiB; at the end: ${rss_list[$(( count - 1 ))]} KiB"
fi
if grep -qiE 'error|evict' "$work/server.out"; then
    echo "server output (last lines):"
    tail -n 5 "$work/server.out"
fi
[ "$errors" -eq 0 ]
