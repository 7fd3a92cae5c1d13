#!/usr/bin/env bash
# Installs what is missing, builds, and serves the example site with
# zyt-server on http://127.0.0.1:8080/ (the server prints the URL).
#   scripts/serve.sh                  the example site
#   scripts/serve.sh --port 9000      any zyt-server option is passed on
#   scripts/serve.sh --root DIR       another site
# Ctrl-C stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "serve: checking the Debian packages"
scripts/bootstrap.sh
echo "serve: building the libraries, the engine, the page kit and zyt-server (not the tests)"
scripts/build.sh --serve
echo "serve: starting zyt-server on examples/site"
# The example site's data source "zyt-guestbook": a SQLite file in the build
# tree, defined in ODBC files of its own (the machine's stay untouched).
odbc=$PWD/build/examples-odbc
mkdir -p "$odbc"
# The driver manager's connection pooling on: the pages connect on every
# request, and a real connect of the SQLite driver costs a few kilobytes that
# it never gives back.
printf '[ODBC]\nPooling = Yes\n\n[SQLite3]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nCPTimeout = 60\n' \
    >"$odbc/odbcinst.ini"
printf '[zyt-guestbook]\nDriver = SQLite3\nDatabase = %s/guestbook.sqlite\nTimeout = 2000\n' "$odbc" >"$odbc/odbc.ini"
export ODBCSYSINI=$odbc ODBCINI=$odbc/odbc.ini
exec build/bin/zyt-server --root examples/site "$@"
