#!/usr/bin/env bash
# Installs every Debian package that building, testing and serving ZYT need,
# and the locales the tests use. Idempotent: it asks apt only for what is
# missing and runs "apt-get update" only when something is.
#   scripts/bootstrap.sh          what the build, the tests and the server need
#   scripts/bootstrap.sh --bench  also what bench/ compares against (never in CI)
set -euo pipefail

bench=0
case "${1:-}" in
    --bench) bench=1 ;;
    "") ;;
    *) echo "usage: $0 [--bench]" >&2; exit 2 ;;
esac

PACKAGES=(
    # tool chain and build
    build-essential g++ cmake ninja-build pkg-config git
    # tests, benchmarks, fuzzing
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev curl
    # locales for the locale-dependent text forms
    locales
    # libraries
    libboost1.81-dev uuid-dev
    libjemalloc-dev  # zyt-server's allocator
    libhiredis-dev  # Redis plug-ins: the client library
    redis-server    # Redis plug-ins: the server their tests start
    # the SMTP server the mail tests send to
    python3-aiosmtpd
    # STARTTLS of the mail client and zyt-server's HTTPS; openssl makes the tests' certificates
    libssl-dev openssl
    # the terminal form of zyt-console
    libncurses-dev
    # a real terminal for the tests of zyt-console's form
    tmux
    # scripts/release.sh: run paths of the release folder's programs and libraries
    patchelf
    # databases: the ODBC driver manager, the SQLite and PostgreSQL drivers,
    # and the PostgreSQL server the database tests start
    unixodbc-dev
    libsqliteodbc
    odbc-postgresql
    postgresql
    # Apache httpd 2.4: the server mod_zyt's tests run, and apxs with the headers it is built with
    apache2
    apache2-dev
)
LOCALES=(en_US.UTF-8 de_DE.UTF-8)
# The benchmarks: the load generator and the servers ZYT is measured against.
BENCH_PACKAGES=(wrk nginx-light php-fpm)
# Apache with mod_php (prefork), which bench/ compares Apache with mod_zyt against.
BENCH_PACKAGES+=(libapache2-mod-php)
# PDO on SQLite, for the guestbook page PHP-FPM serves in bench/odbc.sh.
BENCH_PACKAGES+=(php-sqlite3)
if [ $bench -eq 1 ]; then
    PACKAGES+=("${BENCH_PACKAGES[@]}")
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "bootstrap: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${SUDO[@]}" apt-get update
    "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Locales: generate the ones the tests run under when they are absent.
have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
need_gen=0
for loc in "${LOCALES[@]}"; do
    norm=$(echo "$loc" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
    if ! grep -qx "$norm" <<<"$have"; then
        need_gen=1
        if ! grep -q "^${loc} UTF-8" /etc/locale.gen 2>/dev/null; then
            echo "${loc} UTF-8" | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
        fi
    fi
done
if [ $need_gen -eq 1 ]; then
    "${SUDO[@]}" locale-gen
fi
