#!/usr/bin/env bash
# Measures the example site's guestbook list (guestbook.zyt, the 20 newest
# entries read through ZYTODBCRecordset from a SQLite file over ODBC) on
# zyt-server side by side with the same page in PHP-FPM behind nginx, reading
# the same SQLite file with PDO, on loopback, in one run, with wrk.
#
# The data source "zyt-guestbook" is defined in ODBC files of the run's own
# (ODBCSYSINI/ODBCINI in zyt-server's environment); the machine's stay
# untouched. Both pages open their connection on every request, as the
# example does. The two pages must give the same bytes (checked first). For
# each it prints requests per second and the 99th-percentile latency (medians
# of the rounds), then the ratio. Not part of the test suite: it installs the
# comparison servers (scripts/bootstrap.sh --bench) and takes about a minute.
#
#   bench/odbc.sh                         3 rounds of 5 s per figure, 32 connections
#   DURATION=10 ROUNDS=5 CONNECTIONS=64 bench/odbc.sh
#   SERVER_CPUS=0 CLIENT_CPUS=1 bench/odbc.sh
#   POOLING=No TEXT_LENGTH=200 bench/odbc.sh   without the driver manager's
#                                 connection pooling; a shorter text column
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-3}
CONNECTIONS=${CONNECTIONS:-32}
ENTRIES=${ENTRIES:-50}
# The declared length of the text column; the example page declares 2000
# characters. A bound text column gets a buffer for its longest value.
TEXT_LENGTH=${TEXT_LENGTH:-2000}
POOLING=${POOLING:-Yes}
# glibc's malloc settings for zyt-server (GLIBC_TUNABLES), e.g.
# glibc.malloc.trim_threshold=67108864 to keep freed memory in the process
# rather than handing it back and faulting it in again on the next request.
ZYT_TUNABLES=${ZYT_TUNABLES:-}
SQLITE_DRIVER=${SQLITE_DRIVER:-/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so}

scripts/bootstrap.sh --bench
if [ ! -x build/bin/zyt-server ] || [ ! -f build/lib/ZYT.so ] || [ ! -f build/lib/libZYTODBC.so ]; then
    scripts/build.sh --serve
fi
find_php_fpm

split_cpus

begin_run zyt-bench-odbc

# --- the guestbook: one SQLite file for both servers ------------------------------------
mkdir -p "$work/site" "$work/nginx" "$work/logs" "$work/odbc" "$work/engine" "$work/modules"
cp examples/site/guestbook.zyt bench/pages/guestbook.php "$work/site/"
db=$work/guestbook.sqlite
{
    echo "CREATE TABLE entries (id INTEGER PRIMARY KEY, name VARCHAR(40), text VARCHAR($TEXT_LENGTH));"
    echo "BEGIN;"
    for i in $(seq 1 "$ENTRIES"); do
        # Text that must be escaped and text that is not ASCII, in every row.
        echo "INSERT INTO entries VALUES ($i, 'visitor $i', 'Entry $i: <b>bold</b> & \"quoted\" it''s fine, grüße, ¿qué tal? 日本語 $(printf '%0*d' $(( i % 7 * 10 )) 0)');"
    done
    echo "COMMIT;"
} | sqlite3 "$db"
chmod 644 "$db"
export GUESTBOOK_DB=$db

# POOLING=Yes switches on the driver manager's connection pooling, as a site
# would; PHP's PDO on SQLite opens the file on every request either way.
if [ "$POOLING" = Yes ]; then
    printf '[ODBC]\nPooling = Yes\n\n[SQLite3]\nDriver = %s\nCPTimeout = 60\n' "$SQLITE_DRIVER"
else
    printf '[SQLite3]\nDriver = %s\n' "$SQLITE_DRIVER"
fi >"$work/odbc/odbcinst.ini"
printf '[zyt-guestbook]\nDriver = SQLite3\nDatabase = %s\nTimeout = 2000\n' "$db" >"$work/odbc/odbc.ini"

# --- zyt-server: the build's engine settings, pages at -O2 -----------------------------
cp build/lib/ZYT.so "$work/engine/"
sed -e "s|^EnginePath = .*|EnginePath = $work/engine/|" \
    -e "s|^ModulesPath = .*|ModulesPath = $work/modules/|" \
    -e "/^CompilerCmdLine/s/ -O[01] / -O2 /" \
    build/lib/zyt.conf >"$work/engine/zyt.conf"
ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini GLIBC_TUNABLES=$ZYT_TUNABLES \
    taskset -c "$SERVER_CPUS" build/bin/zyt-server --root "$work/site" --port 0 \
    --extension "$work/engine/ZYT.so" --threads "$server_cpu_count" --access-log off \
    >"$work/logs/zyt.out" 2>&1 &
pids+=("$!")
zyt_port=$(zyt_server_port "$work/logs/zyt.out")

# --- PHP-FPM behind nginx ------------------------------------------------------------
start_php_behind_nginx "env[GUESTBOOK_DB] = $db" ""

# The first request of the page builds it; the timing starts once it is loaded.
wait_for "http://127.0.0.1:$zyt_port/guestbook.zyt"
wait_for "http://127.0.0.1:$nginx_port/guestbook.php"

# The pages must give the same bytes, or the comparison is void.
curl -s "http://127.0.0.1:$zyt_port/guestbook.zyt" >"$work/zyt.html"
curl -s "http://127.0.0.1:$nginx_port/guestbook.php" >"$work/php.html"
if ! cmp -s "$work/zyt.html" "$work/php.html"; then
    echo "bench: guestbook.zyt and guestbook.php differ:" >&2
    diff "$work/zyt.html" "$work/php.html" >&2 || true
    exit 1
fi
rows=$(grep -c '^<li>' "$work/zyt.html" || true)
[ "$rows" -eq 20 ] || { echo "bench: the page lists $rows entries, not 20" >&2; exit 1; }

# --- measuring -----------------------------------------------------------------------
declare -A rps p99
measure() {
    local name=$1 url=$2 out
    taskset -c "$CLIENT_CPUS" wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d1s "$url" >/dev/null
    out=$(taskset -c "$CLIENT_CPUS" wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency "$url")
    if grep -q "Non-2xx\|Socket errors" <<<"$out"; then
        echo "bench: $name answered errors:" >&2
        echo "$out" >&2
        exit 1
    fi
    rps[$name]+="$(awk '/Requests\/sec/ {print $2}' <<<"$out") "
    p99[$name]+="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")") "
}

echo "zyt-server $zyt_port, nginx $nginx_port; servers on CPUs $SERVER_CPUS, wrk on $CLIENT_CPUS;"
echo "$CONNECTIONS connections, $WRK_THREADS wrk threads, $ROUNDS rounds of ${DURATION}s per figure (medians);"
echo "page of $(wc -c <"$work/zyt.html") bytes, 20 of $ENTRIES entries, text VARCHAR($TEXT_LENGTH), pooling $POOLING, tunables '$ZYT_TUNABLES'; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
names=("zyt-server guestbook.zyt" "nginx+php-fpm guestbook.php")
for round in $(seq 1 "$ROUNDS"); do
    echo "round $round of $ROUNDS" >&2
    measure "zyt-server guestbook.zyt" "http://127.0.0.1:$zyt_port/guestbook.zyt"
    measure "nginx+php-fpm guestbook.php" "http://127.0.0.1:$nginx_port/guestbook.php"
done
for name in "${names[@]}"; do
    printf '%-30s %10s req/s   p99 %7s ms   (rounds: %s)\n' "$name" \
        "$(median "${rps[$name]}")" "$(median "${p99[$name]}")" "${rps[$name]% }"
done
ratio=$(awk -v a="$(median "${rps[${names[0]}]}")" -v b="$(median "${rps[${names[1]}]}")" \
    'BEGIN { printf "%.2f", a / b }')
met=$(awk -v r="$ratio" 'BEGIN { print (r >= 3) ? "met" : "NOT met" }')
echo
echo "guestbook.zyt / guestbook.php: $ratio   (target >= 3: $met)"
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
