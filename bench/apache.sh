#!/usr/bin/env bash
# Measures ZYT inside Apache httpd side by side with PHP inside Apache and
# with zyt-server, on loopback, in one run, with wrk:
#
#   Apache 2.4, event MPM, mod_zyt     hello.zyt, table.zyt (one process, threads)
#   Apache 2.4, prefork MPM, mod_php   hello.php, table.php (one process per connection)
#   zyt-server                          hello.zyt, table.zyt
#
# The pages are those of bench/pages (the same bytes from every server),
# loaded before the timing starts and built with -O2. mod_zyt is wired the
# way an installation wires it: the module in the product's Engine directory,
# the block written by zyt-webconfig. For each figure it prints requests per
# second and the 99th-percentile latency (medians of the rounds), then the
# ratios. Not part of the test suite: it installs mod_php
# (scripts/bootstrap.sh --bench) and takes about a minute.
#
#   bench/apache.sh                       2 rounds of 5 s per figure, 32 connections
#   DURATION=10 ROUNDS=3 CONNECTIONS=64 bench/apache.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-2}
CONNECTIONS=${CONNECTIONS:-32}
MODULES=/usr/lib/apache2/modules

scripts/bootstrap.sh --bench
if [ ! -f build/lib/mod_zyt.so ] || [ ! -x build/bin/zyt-webconfig ]; then
    scripts/build.sh
fi
PHP_MODULE=$(ls "$MODULES"/libphp*.so 2>/dev/null | head -1)
[ -n "$PHP_MODULE" ] || { echo "bench: mod_php not found in $MODULES" >&2; exit 1; }

# The servers on the first half of the processors, wrk on the rest.
split_cpus

begin_run zyt-bench-apache

# --- the site and the product ---------------------------------------------------------
mkdir -p "$work/site" "$work/product/Engine" "$work/modules"
cp bench/pages/* "$work/site/"
cp build/lib/ZYT.so "$work/product/Engine/"
cp build/lib/mod_zyt.so "$work/product/Engine/ZYTapache2.so"
sed -e "s|^EnginePath = .*|EnginePath = $work/product/Engine/|" \
    -e "s|^ModulesPath = .*|ModulesPath = $work/modules/|" \
    -e "/^CompilerCmdLine/s/ -O[01] / -O2 /" \
    build/lib/zyt.conf >"$work/product/Engine/zyt.conf"
user_lines=""
if [ "$(id -u)" -eq 0 ]; then
    # The children run as nobody and build pages into these directories.
    chown -R nobody:nogroup "$work/product" "$work/modules" "$work/site"
    user_lines=$'User nobody\nGroup nogroup'
fi

# --- the two Apache servers ---------------------------------------------------------------
# name, MPM lines, module lines
start_apache() {
    local name=$1 mpm=$2 extra=$3 dir="$work/$1"
    mkdir -p "$dir/conf-available" "$dir/conf-enabled" "$dir/logs"
    local port
    port=$(free_port)
    cat >"$dir/apache2.conf" <<EOF
ServerRoot "$dir"
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile $dir/logs/apache2.pid
DefaultRuntimeDir $dir/logs
ErrorLog $dir/logs/error.log
LogLevel warn
KeepAlive On
MaxKeepAliveRequests 0
$user_lines
$mpm
LoadModule authz_core_module $MODULES/mod_authz_core.so
LoadModule mime_module $MODULES/mod_mime.so
TypesConfig /dev/null
AddType text/html .html
<Directory />
    Require all granted
</Directory>
DocumentRoot "$work/site"
$extra
IncludeOptional conf-enabled/*.conf
EOF
    taskset -c "$SERVER_CPUS" apache2 -f "$dir/apache2.conf" -DFOREGROUND &
    pids+=("$!")
    echo "$port" >"$dir/port"
}
mkdir -p "$work/zyt"
build/bin/zyt-webconfig apache add --conf-root "$work/zyt" --product-dir "$work/product" >/dev/null
start_apache zyt "LoadModule mpm_event_module $MODULES/mod_mpm_event.so
StartServers 1
ServerLimit 1
ThreadLimit $CONNECTIONS
ThreadsPerChild $CONNECTIONS
MaxRequestWorkers $CONNECTIONS
MinSpareThreads 1
MaxSpareThreads $CONNECTIONS" ""
start_apache php "LoadModule mpm_prefork_module $MODULES/mod_mpm_prefork.so
StartServers $CONNECTIONS
MinSpareServers $CONNECTIONS
MaxSpareServers $CONNECTIONS
ServerLimit $CONNECTIONS
MaxRequestWorkers $CONNECTIONS" "LoadModule php_module $PHP_MODULE
<FilesMatch \"\\.php\$\">
    SetHandler application/x-httpd-php
</FilesMatch>"
zyt_apache=$(cat "$work/zyt/port")
php_apache=$(cat "$work/php/port")

# zyt-server with an engine, settings and modules of its own.
mkdir -p "$work/zs/engine" "$work/zs/modules"
cp build/lib/ZYT.so "$work/zs/engine/"
sed -e "s|$work/product/Engine/|$work/zs/engine/|" -e "s|$work/modules/|$work/zs/modules/|" \
    "$work/product/Engine/zyt.conf" >"$work/zs/engine/zyt.conf"
taskset -c "$SERVER_CPUS" build/bin/zyt-server --root "$work/site" --port 0 \
    --extension "$work/zs/engine/ZYT.so" --access-log off >"$work/zyt-server.out" 2>&1 &
pids+=("$!")
zyt_server=$(zyt_server_port "$work/zyt-server.out")

for page in hello table; do
    wait_for "http://127.0.0.1:$zyt_apache/$page.zyt"
    wait_for "http://127.0.0.1:$zyt_server/$page.zyt"
    wait_for "http://127.0.0.1:$php_apache/$page.php"
    a=$(curl -s "http://127.0.0.1:$zyt_apache/$page.zyt" | md5sum)
    b=$(curl -s "http://127.0.0.1:$php_apache/$page.php" | md5sum)
    c=$(curl -s "http://127.0.0.1:$zyt_server/$page.zyt" | md5sum)
    [ "$a" = "$b" ] && [ "$a" = "$c" ] || { echo "bench: the $page pages differ" >&2; exit 1; }
done

# --- measuring -----------------------------------------------------------------------------
declare -A rps p99
measure() {
    local name=$1 url=$2 out
    taskset -c "$CLIENT_CPUS" wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d1s "$url" >/dev/null
    out=$(taskset -c "$CLIENT_CPUS" wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency "$url")
    if grep -q "Non-2xx" <<<"$out"; then
        echo "bench: $name answered errors:" >&2
        echo "$out" >&2
        exit 1
    fi
    # Connections the server closed or reset count, but do not void the figure.
    grep "Socket errors" <<<"$out" | sed "s/^ */bench: $name: /" >&2 || true
    rps[$name]+="$(awk '/Requests\/sec/ {print $2}' <<<"$out") "
    p99[$name]+="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")") "
}

echo "servers on CPUs $SERVER_CPUS, wrk on $CLIENT_CPUS; $CONNECTIONS connections,"
echo "$ROUNDS rounds of ${DURATION}s per figure (medians)"
echo
names=("apache+mod_zyt hello.zyt" "apache+mod_zyt table.zyt" "apache+mod_php hello.php"
       "apache+mod_php table.php" "zyt-server hello.zyt" "zyt-server table.zyt")
for round in $(seq 1 "$ROUNDS"); do
    echo "round $round of $ROUNDS" >&2
    for page in hello table; do
        measure "apache+mod_zyt $page.zyt" "http://127.0.0.1:$zyt_apache/$page.zyt"
        measure "apache+mod_php $page.php" "http://127.0.0.1:$php_apache/$page.php"
        measure "zyt-server $page.zyt" "http://127.0.0.1:$zyt_server/$page.zyt"
    done
done
for name in "${names[@]}"; do
    rps[$name]=$(median "${rps[$name]}")
    p99[$name]=$(median "${p99[$name]}")
    printf '%-28s %10s req/s   p99 %7s ms\n' "$name" "${rps[$name]}" "${p99[$name]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
table_ratio=$(ratio "${rps[apache+mod_zyt table.zyt]}" "${rps[apache+mod_php table.php]}")
echo "  mod_zyt / mod_php, table:  $table_ratio   (target >= 2.5: $(awk -v r="$table_ratio" 'BEGIN { print (r >= 2.5) ? "met" : "NOT met" }'))"
echo "  mod_zyt / mod_php, hello:  $(ratio "${rps[apache+mod_zyt hello.zyt]}" "${rps[apache+mod_php hello.php]}")"
echo "  mod_zyt / zyt-server, table: $(ratio "${rps[apache+mod_zyt table.zyt]}" "${rps[zyt-server table.zyt]}")"
echo "  mod_zyt / zyt-server, hello: $(ratio "${rps[apache+mod_zyt hello.zyt]}" "${rps[zyt-server hello.zyt]}")"
