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
