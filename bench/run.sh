#!/usr/bin/env bash
# Measures zyt-server side by side with nginx and PHP-FPM on loopback, in one
# run, with wrk:
#
#   zyt-server   hello.zyt (loaded)        nginx   "return 200" (the same bytes)
#   zyt-server   table.zyt (100 rows)      nginx   hello.html (a static file)
#   zyt-server   hello.html
#                                          nginx + PHP-FPM  hello.php, table.php
#
# zyt-server runs twice: with the build's engine settings and with
# "CheckSourceCode" off (no look at the page's and module's files per request).
#
# For each it prints requests per second, the 99th-percentile latency and the
# server CPU time per request (user + system time of the server processes over
# the run, divided by the requests answered), then the ratios against the
# targets. Not part of the test suite: it installs the comparison servers
# (scripts/bootstrap.sh --bench) and takes a few minutes.
#
#   bench/run.sh                    3 rounds of 10 s per figure, 32 connections,
#                                   then one round at 256 connections
#   DURATION=30 ROUNDS=5 CONNECTIONS=64 MANY_CONNECTIONS=512 bench/run.sh
#   MANY_CONNECTIONS=0 bench/run.sh no round at many connections
#   SERVER_CPUS=0 CLIENT_CPUS=1 bench/run.sh   which processors the servers
#                                   and wrk run on (default: half each)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
root=$(pwd)

DURATION=${DURATION:-10}
# The figures are measured in turn, ROUNDS times over, and each is reported as
# its median: a burst of other load on the machine then spoils one round of
# every figure rather than all rounds of one.
ROUNDS=${ROUNDS:-3}
CONNECTIONS=${CONNECTIONS:-32}
MANY_CONNECTIONS=${MANY_CONNECTIONS:-256}

scripts/bootstrap.sh --bench
if [ ! -x build/bin/zyt-server ] || [ ! -f build/lib/ZYT.so ]; then
    scripts/build.sh
fi
find_php_fpm

split_cpus

# nginx's workers drop to an unprivileged user when started as root: the
# directory is readable to them.
begin_run zyt-bench

# --- the site -------------------------------------------------------------------
mkdir -p "$work/site" "$work/nginx" "$work/logs"
cp bench/pages/* "$work/site/"

# --- zyt-server ------------------------------------------------------------------
# Two instances, each with its own copy of the extension, settings, engine and
# modules directories: one with the build's settings ("CheckSourceCode" on:
# every request compares the write times of the page and its module with the
# recorded ones), one with that check off, as a site whose pages do not change
# would run. Pages are built with -O2, as a production site builds them. Only
# one of the two is under load at a time.
start_zyt() {  # name check-source -> sets zyt_ports[name], zyt_pids[name]
    local name=$1 check=$2 dir="$work/zyt-$1"
    mkdir -p "$dir/engine" "$dir/modules"
    cp build/lib/ZYT.so "$dir/engine/"
    sed -e "s|^EnginePath = .*|EnginePath = $dir/engine/|" \
        -e "s|^ModulesPath = .*|ModulesPath = $dir/modules/|" \
        -e "s|^CheckSourceCode = .*|CheckSourceCode = $check|" \
        -e "/^CompilerCmdLine/s/ -O[01] / -O2 /" \
        build/lib/zyt.conf >"$dir/engine/zyt.conf"
    taskset -c "$SERVER_CPUS" build/bin/zyt-server --root "$work/site" --port 0 \
        --extension "$dir/engine/ZYT.so" --threads "$server_cpu_count" --access-log off \
        >"$work/logs/zyt-$name.out" 2>&1 &
    zyt_pids[$name]=$!
    pids+=("${zyt_pids[$name]}")
    for _ in $(seq 1 100); do
        grep -q 'http://' "$work/logs/zyt-$name.out" 2>/dev/null && break
        sleep 0.1
    done
    zyt_ports[$name]=$(grep -o 'http://[^ ]*' "$work/logs/zyt-$name.out" | head -1 |
                      sed 's|.*:\([0-9]*\)/$|\1|')
    [ -n "${zyt_ports[$name]}" ] || { cat "$work/logs/zyt-$name.out" >&2; exit 1; }
}
declare -A zyt_ports zyt_pids
start_zyt check True
start_zyt nocheck False
zyt_port=${zyt_ports[check]}
zyt_pid=${zyt_pids[check]}
nocheck_port=${zyt_ports[nocheck]}
nocheck_pid=${zyt_pids[nocheck]}

# --- PHP-FPM behind nginx ------------------------------------------------------------
hello_body=$(cat bench/pages/hello.html)
start_php_behind_nginx "" "        location = /fixed {
            default_type text/html;
            return 200 \"$hello_body\n\";
        }"

wait_for "http://127.0.0.1:$nginx_port/fixed"
wait_for "http://127.0.0.1:$nginx_port/hello.php"
# The first request of a page builds it; the timing starts once it is loaded.
for port in "$zyt_port" "$nocheck_port"; do
    wait_for "http://127.0.0.1:$port/hello.zyt"
    wait_for "http://127.0.0.1:$port/table.zyt"
done

# The pages must give the same bytes everywhere, or the comparison is void.
for page in hello table; do
    a=$(curl -s "http://127.0.0.1:$zyt_port/$page.zyt" | md5sum)
    b=$(curl -s "http://127.0.0.1:$nginx_port/$page.php" | md5sum)
    [ "$a" = "$b" ] || { echo "bench: $page.zyt and $page.php differ" >&2; exit 1; }
done
[ "$(curl -s "http://127.0.0.1:$nginx_port/fixed" | md5sum)" = \
  "$(curl -s "http://127.0.0.1:$zyt_port/hello.zyt" | md5sum)" ] ||
    { echo "bench: the fixed body differs from hello.zyt" >&2; exit 1; }

# --- measuring -----------------------------------------------------------------------
# Clock ticks of user + system time of a process and its children (nginx
# and PHP-FPM work in child processes).
cpu_ticks() {
    local total=0 pid
    for pid in "$@" $(for p in "$@"; do pgrep -P "$p" || true; done); do
        if [ -r "/proc/$pid/stat" ]; then
            # Fields 14 and 15, counted after the command name in parentheses.
            total=$(( total + $(sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}') ))
        fi
    done
    echo "$total"
}

ticks_per_second=$(getconf CLK_TCK)
declare -A rps p99 cpu
connections=$CONNECTIONS
# One run of one figure: appends its requests per second, p99 in ms and CPU
# microseconds per request to the figure's lists.
measure() {
    local name=$1 url=$2
    shift 2
    # A short warm-up, then the measured run.
    taskset -c "$CLIENT_CPUS" wrk -t"$WRK_THREADS" -c"$connections" -d2s "$url" >/dev/null
    local before after out requests
    before=$(cpu_ticks "$@")
    out=$(taskset -c "$CLIENT_CPUS" wrk -t"$WRK_THREADS" -c"$connections" -d"${DURATION}s" --latency "$url")
    after=$(cpu_ticks "$@")
    if grep -q "Non-2xx" <<<"$out"; then
        echo "bench: $name answered errors:" >&2
        echo "$out" >&2
        exit 1
    fi
    requests=$(awk '/requests in/ {print $1}' <<<"$out")
    rps[$name]+="$(awk '/Requests\/sec/ {print $2}' <<<"$out") "
    p99[$name]+="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")") "
    cpu[$name]+="$(awk -v t=$(( after - before )) -v hz="$ticks_per_second" -v n="$requests" \
        'BEGIN { printf "%.1f", t * 1000000 / hz / n }') "
}

echo "zyt-server $zyt_port (source check off: $nocheck_port), nginx $nginx_port; servers on CPUs $SERVER_CPUS, wrk on $CLIENT_CPUS;"
echo "$CONNECTIONS connections, $WRK_THREADS wrk threads, $ROUNDS rounds of ${DURATION}s per figure (medians)"
echo
names=("zyt-server hello.zyt" "zyt-server table.zyt" "zyt-server hello.zyt, no check"
       "zyt-server table.zyt, no check" "zyt-server static hello.html" "nginx return 200" "nginx static hello.html"
       "nginx+php-fpm hello.php" "nginx+php-fpm table.php")
measure_all() {
    measure "zyt-server hello.zyt" "http://127.0.0.1:$zyt_port/hello.zyt" "$zyt_pid"
    measure "zyt-server table.zyt" "http://127.0.0.1:$zyt_port/table.zyt" "$zyt_pid"
    measure "zyt-server hello.zyt, no check" "http://127.0.0.1:$nocheck_port/hello.zyt" "$nocheck_pid"
    measure "zyt-server table.zyt, no check" "http://127.0.0.1:$nocheck_port/table.zyt" "$nocheck_pid"
    measure "zyt-server static hello.html" "http://127.0.0.1:$zyt_port/hello.html" "$zyt_pid"
    measure "nginx return 200" "http://127.0.0.1:$nginx_port/fixed" "$nginx_pid"
    measure "nginx static hello.html" "http://127.0.0.1:$nginx_port/hello.html" "$nginx_pid"
    measure "nginx+php-fpm hello.php" "http://127.0.0.1:$nginx_port/hello.php" "$nginx_pid" "$fpm_pid"
    measure "nginx+php-fpm table.php" "http://127.0.0.1:$nginx_port/table.php" "$nginx_pid" "$fpm_pid"
}
for round in $(seq 1 "$ROUNDS"); do
    echo "round $round of $ROUNDS" >&2
    measure_all
done
report() {
    for name in "${names[@]}"; do
        rps[$name]=$(median "${rps[$name]}")
        p99[$name]=$(median "${p99[$name]}")
        cpu[$name]=$(median "${cpu[$name]}")
        printf '%-32s %10s req/s   p99 %7s ms   %7s us CPU/request\n' \
            "$name" "${rps[$name]}" "${p99[$name]}" "${cpu[$name]}"
    done
}
report

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
check() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN {
    ok = (op == ">=") ? (v >= t) : (v <= t); print ok ? "met" : "NOT met" }'; }
# Ratio of two figures, with the CPU per request of each: "ratio (a us / b us)".
versus() {
    awk -v a="${rps[$1]}" -v b="${rps[$2]}" -v ca="${cpu[$1]}" -v cb="${cpu[$2]}" \
        'BEGIN { printf "%.2f   (CPU per request %s us against %s us)", a / b, ca, cb }'
}
for variant in "" ", no check"; do
    echo
    [ -z "$variant" ] && echo "with the build's settings (CheckSourceCode = True):" ||
        echo "with CheckSourceCode = False:"
    hello_ratio=$(ratio "${rps[zyt-server hello.zyt$variant]}" "${rps[nginx return 200]}")
    table_ratio=$(ratio "${rps[zyt-server table.zyt$variant]}" "${rps[nginx+php-fpm table.php]}")
    echo "  hello.zyt / nginx return 200:   $(versus "zyt-server hello.zyt$variant" "nginx return 200")   target >= 0.9: $(check "$hello_ratio" 0.9 ">=")"
    echo "  hello.zyt / php-fpm hello.php:  $(versus "zyt-server hello.zyt$variant" "nginx+php-fpm hello.php")"
    echo "  table.zyt / php-fpm table.php:  $(versus "zyt-server table.zyt$variant" "nginx+php-fpm table.php")   target >= 6: $(check "$table_ratio" 6 ">=")"
    for page in hello table; do
        value=${p99[zyt-server $page.zyt$variant]}
        echo "  p99 of $page.zyt at $CONNECTIONS connections: $value ms   (target <= 2 ms: $(check "$value" 2 "<="))"
    done
done
echo
static_ratio=$(ratio "${rps[zyt-server static hello.html]}" "${rps[nginx static hello.html]}")
echo "static file (build's settings):"
echo "  hello.html / nginx hello.html:  $(versus "zyt-server static hello.html" "nginx static hello.html")   target >= 1.0: $(check "$static_ratio" 1.0 ">=")"
value=${p99[zyt-server static hello.html]}
echo "  p99 of hello.html at $CONNECTIONS connections: $value ms   (target <= 2 ms: $(check "$value" 2 "<="))"

if [ "$MANY_CONNECTIONS" -gt 0 ]; then
    echo
    echo "one round at $MANY_CONNECTIONS connections:"
    rps=() p99=() cpu=()
    connections=$MANY_CONNECTIONS
    measure_all
    report
fi
