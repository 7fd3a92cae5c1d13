# Helpers the bench scripts share; sourced from the top of the tree.

# A free loopback port: one nothing answers on.
free_port() {
    local port
    while :; do
        port=$(( 20000 + RANDOM % 20000 ))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return
        fi
    done
}

# Waits up to 30 s for the URL to answer with success; ends the script
# otherwise.
wait_for() {
    local url=$1
    for _ in $(seq 1 300); do
        curl -sf -o /dev/null "$url" && return 0
        sleep 0.1
    done
    echo "bench: no answer from $url" >&2
    exit 1
}

# Waits up to 10 s for the zyt-server whose output goes to the file $1 to
# tell its address, and prints its port; ends the script with that output
# when none came.
zyt_server_port() {
    local out=$1 port
    for _ in $(seq 1 100); do
        grep -q 'http://' "$out" 2>/dev/null && break
        sleep 0.1
    done
    port=$(grep -o 'http://[^ ]*' "$out" | head -1 | sed 's|.*:\([0-9]*\)/$|\1|')
    [ -n "$port" ] || { cat "$out" >&2; exit 1; }
    echo "$port"
}

to_ms() {  # wrk's "1.23ms", "850.00us", "1.02s"
    awk -v v="$1" 'BEGIN {
        if (v ~ /us$/) { sub(/us$/, "", v); printf "%.3f", v / 1000 }
        else if (v ~ /ms$/) { sub(/ms$/, "", v); printf "%.3f", v }
        else if (v ~ /s$/) { sub(/s$/, "", v); printf "%.3f", v * 1000 }
        else printf "%s", v }'
}

# The median of a list of numbers separated by blanks.
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Starts a run: $work, a fresh private directory that the servers' users can
# read, and $pids, the processes the script starts; when the script ends,
# those are ended and the directory is removed.
begin_run() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
    chmod 755 "$work"
    pids=()
    trap end_run EXIT
}
end_run() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}

# Sets PHP_FPM to the PHP-FPM program; ends the script if there is none.
find_php_fpm() {
    PHP_FPM=$(command -v php-fpm8.2 || command -v php-fpm || true)
    if [ -z "$PHP_FPM" ]; then
        for candidate in /usr/sbin/php-fpm*; do
            [ -x "$candidate" ] && PHP_FPM=$candidate && break
        done
    fi
    [ -n "$PHP_FPM" ] || { echo "bench: php-fpm not found" >&2; exit 1; }
}

# Starts PHP-FPM and nginx in front of it on $SERVER_CPUS, serving
# $work/site (*.php through PHP-FPM), and sets fpm_pid, nginx_pid and
# nginx_port. $1: more lines for the PHP-FPM pool; $2: more nginx locations.
# Needs $work/nginx and $work/logs.
start_php_behind_nginx() {
    cat >"$work/php-fpm.conf" <<CONF
[global]
pid = $work/php-fpm.pid
error_log = $work/logs/php-fpm.log
daemonize = no
[bench]
listen = $work/php.sock
listen.mode = 0666
pm = static
pm.max_children = $(( server_cpu_count * 4 ))
$1
CONF
    local fpm_args=(--fpm-config "$work/php-fpm.conf" --nodaemonize)
    [ "$(id -u)" -eq 0 ] && fpm_args+=(--allow-to-run-as-root)
    taskset -c "$SERVER_CPUS" "$PHP_FPM" "${fpm_args[@]}" &
    fpm_pid=$!
    pids+=("$fpm_pid")

    nginx_port=$(free_port)
    cat >"$work/nginx.conf" <<CONF
worker_processes $server_cpu_count;
pid $work/nginx.pid;
error_log $work/logs/nginx-error.log;
daemon off;
events { worker_connections 4096; }
http {
    access_log off;
    include /etc/nginx/mime.types;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/site;
$2
        location ~ \.php\$ {
            include /etc/nginx/fastcgi_params;
            fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
            fastcgi_pass unix:$work/php.sock;
        }
    }
}
CONF
    taskset -c "$SERVER_CPUS" nginx -c "$work/nginx.conf" -p "$work/nginx" -e "$work/logs/nginx-error.log" &
    nginx_pid=$!
    pids+=("$nginx_pid")
}

# Processors: the servers on the first half, wrk on the rest, so that the
# load generator does not take the servers' time. Sets SERVER_CPUS and
# CLIENT_CPUS (unless given) and server_cpu_count.
split_cpus() {
    local cpus half
    cpus=$(nproc)
    half=$(( cpus > 1 ? cpus / 2 : 1 ))
    SERVER_CPUS=${SERVER_CPUS:-0-$(( half - 1 ))}
    CLIENT_CPUS=${CLIENT_CPUS:-$(( cpus > 1 ? half : 0 ))-$(( cpus - 1 ))}
    server_cpu_count=$(taskset -c "$SERVER_CPUS" nproc)
    client_cpu_count=$(taskset -c "$CLIENT_CPUS" nproc)
    # One wrk thread per client processor: two threads sharing one processor
    # take turns in slices of milliseconds, and the requests of the thread
    # waiting for its turn show that wait in the latencies it measures (on
    # one processor against nginx's fixed answer: a 99th percentile of 4.3 ms
    # with two threads, 0.55 ms with one, at the same rate).
    WRK_THREADS=${WRK_THREADS:-$client_cpu_count}
}
