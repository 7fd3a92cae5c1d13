#!/usr/bin/env bash
# Builds ZYT and lays out the release folder zyt-setup installs from, and an
# archive of it:
#
#   <out>/zyt-<version>/            zyt-setup, license.txt
#       Engine/                     ZYT.so, zyt-server, zyt-console, zyt-control,
#                                   zyt-uninstall (and zyt-webconfig and the
#                                   Apache module ZYTapache2.so when built)
#       Engine/Lib/                 the libraries pages link against, and the
#                                   session and application manager plug-ins
#       Engine/Include/             the headers and the page kit pages compile with
#       Engine/Docs/                the help pages
#       Engine/modules/             empty: compiled pages go here
#       Site/                       the site the zyt-server service serves
#   <out>/zyt-<version>.tar.gz
#
#   scripts/release.sh [--build-dir DIR] [--out DIR] [--no-build]
#
# Defaults: build/ (built first with scripts/build.sh) and <build>/release.
# The programs and libraries find each other through run paths relative to
# their own place, and carry no debugging data, so nothing in the folder
# names the build tree.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"

build="$src/build"
out=""
do_build=1
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build="$(cd "$2" && pwd)"; shift 2 ;;
        --out) mkdir -p "$2"; out="$(cd "$2" && pwd)"; shift 2 ;;
        --no-build) do_build=0; shift ;;
        *) echo "usage: $0 [--build-dir DIR] [--out DIR] [--no-build]" >&2; exit 2 ;;
    esac
done
out="${out:-$build/release}"

if [ $do_build -eq 1 ]; then
    "$src/scripts/build.sh"
fi
for tool in patchelf strip tar; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "release: $tool is missing (scripts/bootstrap.sh installs it)" >&2
        exit 1
    fi
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="zyt-${version:-0}"
dest="$out/$name"
rm -rf "$dest" "$out/$name.tar.gz"
mkdir -p "$dest/Engine/Lib" "$dest/Engine/Include" "$dest/Engine/Docs" "$dest/Engine/modules" \
    "$dest/Site"

need() {
    if [ ! -f "$1" ]; then
        echo "release: $1 is missing; build first" >&2
        exit 1
    fi
}

# Programs and the engine.
need "$build/bin/zyt-setup"
cp "$build/bin/zyt-setup" "$dest/"
cp "$src/install/release/license.txt" "$dest/"
for program in zyt-server zyt-console zyt-control zyt-uninstall; do
    need "$build/bin/$program"
    cp "$build/bin/$program" "$dest/Engine/"
done
need "$build/lib/ZYT.so"
cp "$build/lib/ZYT.so" "$dest/Engine/"
# Apache httpd's module and the command that wires it, when this build has them.
if [ -f "$build/bin/zyt-webconfig" ]; then
    cp "$build/bin/zyt-webconfig" "$dest/Engine/"
fi
for module in "$build/lib/mod_zyt.so" "$build/hosts/apache/mod_zyt.so"; do
    if [ -f "$module" ]; then
        cp "$module" "$dest/Engine/ZYTapache2.so"
        break
    fi
done

# The libraries pages link against (the shared ones only), and the optional
# session and application manager plug-ins.
for lib in "$build"/lib/libZYT*.so "$build"/lib/ZYTRedis*Manager.so; do
    if [ -f "$lib" ]; then
        cp "$lib" "$dest/Engine/Lib/"
    fi
done

# Headers: every library's public headers and the page kit.
for folder in lib isapi obj tools odbc; do
    if [ -d "$src/$folder/include" ]; then
        cp "$src/$folder/include/"* "$dest/Engine/Include/"
    fi
done
find "$src/pagekit" -maxdepth 1 -type f ! -name CMakeLists.txt -exec cp {} "$dest/Engine/Include/" \;

# Help pages and the site.
cp "$src/install/release/default.html" "$dest/Engine/Docs/"
if [ -d "$build/lib/Docs" ]; then
    cp "$build/lib/Docs/"* "$dest/Engine/Docs/"
fi
cp -r "$src/install/release/Site/." "$dest/Site/"

# Run paths relative to each file's own place; no debugging data.
for file in "$dest"/zyt-setup "$dest"/Engine/* "$dest"/Engine/Lib/*; do
    if [ -f "$file" ] && head -c 4 "$file" | grep -q 'ELF'; then
        strip --strip-debug "$file"
        case "$file" in
            "$dest/zyt-setup") patchelf --set-rpath '$ORIGIN/Engine/Lib' "$file" ;;
            "$dest"/Engine/Lib/*) patchelf --set-rpath '$ORIGIN' "$file" ;;
            *) patchelf --set-rpath '$ORIGIN/Lib' "$file" ;;
        esac
    fi
done
chmod -R u+rwX,go+rX,go-w "$dest"

# Nothing may point back into the build or source tree.
if grep -rlF -e "$build" -e "$src/" "$dest" >/dev/null; then
    echo "release: these files name the build or source tree:" >&2
    grep -rlF -e "$build" -e "$src/" "$dest" >&2
    exit 1
fi

tar -C "$out" -czf "$out/$name.tar.gz" "$name"
echo "$dest"
echo "$out/$name.tar.gz"
