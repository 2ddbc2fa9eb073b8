#!/usr/bin/env bash
# Builds the core, the platform layer, the SQL store and the log as 64-bit Windows programs,
# with their unit tests, into build-windows/ (CTest runs them under Wine:
# `ctest --test-dir build-windows`). Its arguments go to CMake (-DPIVOINE_WERROR=ON...).
#
# The libraries they need are cross-built once from Debian's own sources, of the very versions
# the Linux build uses, into a cache folder (PIVOINE_WINDOWS_CACHE, by default
# ~/.cache/pivoine-windows) under a key made of those versions, the compiler's, this script
# and the toolchain file: SQLite (its single-file build, with Debian's options), Brotli's
# encoder and decoder, GoogleTest (from libgtest-dev's sources) and the JSON headers. The Wine
# prefix the tests run in lives there too. An empty or missing cache is filled; a cache of other
# inputs is replaced. Windows' own facilities stand in for the rest (BCrypt for random numbers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PIVOINE_WINDOWS_BUILD:-$root/build-windows}
cache=${PIVOINE_WINDOWS_CACHE:-$HOME/.cache/pivoine-windows}
toolchain=$root/cmake/windows-mingw64.cmake
jobs=${PIVOINE_JOBS:-2}

"$root/scripts/install-deps.sh" "$root/scripts/windows-packages.txt"

source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
package_version() { dpkg-query -W -f='${Version}' "$1"; }
sqlite_version=$(source_version libsqlite3-dev)
brotli_version=$(source_version libbrotli-dev)
key=$(
  {
    echo "sqlite3 $sqlite_version brotli $brotli_version"
    echo "googletest $(package_version libgtest-dev) json $(package_version nlohmann-json3-dev)"
    echo "compiler $(package_version g++-mingw-w64-x86-64-posix) $(package_version mingw-w64-x86-64-dev)"
    cat "$0" "$toolchain"
  } | sha256sum | cut -c1-16
)
prefix=$cache/libraries-$key
mkdir -p "$cache"

# The Wine prefix: made once per Wine version, quietly, with no display.
wine_prefix=$cache/wine-$(package_version wine64 | tr -c 'A-Za-z0-9.\n' '_')
if [ ! -f "$wine_prefix/system.reg" ]; then
  echo "Making the Wine prefix $wine_prefix"
  started=$(date +%s)
  rm -rf "$wine_prefix"
  env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$wine_prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
    wineboot --init >/dev/null 2>&1
  WINEPREFIX="$wine_prefix" wineserver --wait
  echo "Wine prefix made in $(( $(date +%s) - started )) s"
fi

lap_start=$(date +%s)
lap() {  # lap <what>: how long the step that ends here took
  local now
  now=$(date +%s)
  echo "  $1: $((now - lap_start)) s"
  lap_start=$now
}

build_libraries() {  # build_libraries <destination>
  local out=$1 work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$out/include" "$out/lib/pkgconfig" "$out/share/cmake"

  # Debian's source lists, read from a folder of the cache: the machine's apt setup is untouched.
  local codename apt
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt=$cache/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  cat >"$apt/sources.list" <<SOURCES
deb-src http://deb.debian.org/debian $codename main
deb-src http://deb.debian.org/debian $codename-updates main
deb-src http://deb.debian.org/debian-security $codename-security main
SOURCES
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User="$(id -un)" -q)
  apt-get "${options[@]}" update >/dev/null
  (cd "$work" && apt-get "${options[@]}" source --download-only "sqlite3=$sqlite_version" "brotli=$brotli_version" >/dev/null)
  (cd "$work" && for dsc in ./*.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done)
  lap "Debian sources"

  # SQLite: its single C file, made by its own build on this machine, then compiled for
  # Windows with the options of Debian's libsqlite3 (debian/rules), so both builds behave alike.
  local sqlite_dir
  sqlite_dir=$(find "$work" -maxdepth 1 -type d -name 'sqlite3-*' | head -n1)
  (cd "$sqlite_dir" && ./configure --quiet >/dev/null && make -s sqlite3.c >/dev/null)
  x86_64-w64-mingw32-gcc-posix -O2 -fno-strict-aliasing \
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS \
    -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 \
    -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 \
    -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 \
    -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK \
    -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
    -c "$sqlite_dir/sqlite3.c" -o "$work/sqlite3.o"
  x86_64-w64-mingw32-ar rcs "$out/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$sqlite_dir/sqlite3.h" "$sqlite_dir/sqlite3ext.h" "$out/include/"
  lap "SQLite"
  cat >"$out/lib/pkgconfig/sqlite3.pc" <<PC
prefix=\${pcfiledir}/../..
Name: SQLite
Description: SQL database engine (Windows, static)
Version: ${sqlite_version%%-*}
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
PC

  # Brotli: only its static libraries, under the names the pkg-config files give.
  local brotli_dir
  brotli_dir=$(find "$work" -maxdepth 1 -type d -name 'brotli-*' | head -n1)
  cmake -S "$brotli_dir" -B "$work/brotli-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBROTLI_DISABLE_TESTS=ON >/dev/null
  cmake --build "$work/brotli-build" -j"$jobs" --target brotlicommon-static brotlidec-static brotlienc-static >/dev/null
  cp -r "$brotli_dir/c/include/brotli" "$out/include/"
  local part requires
  for part in common dec enc; do
    cp "$work/brotli-build/libbrotli$part-static.a" "$out/lib/libbrotli$part.a"
    requires=""
    [ "$part" = common ] || requires="Requires.private: libbrotlicommon"
    cat >"$out/lib/pkgconfig/libbrotli$part.pc" <<PC
prefix=\${pcfiledir}/../..
Name: libbrotli$part
Description: Brotli $part library (Windows, static)
Version: ${brotli_version%%-*}
$requires
Libs: -L\${prefix}/lib -lbrotli$part
Cflags: -I\${prefix}/include
PC
  done
  # The static libraries need one another: the decoder and encoder take the common part.
  sed -i 's/^Requires.private:/Requires:/' "$out/lib/pkgconfig/libbrotlidec.pc" "$out/lib/pkgconfig/libbrotlienc.pc"

  lap "Brotli"

  # GoogleTest, from the sources libgtest-dev ships.
  cmake -S /usr/src/googletest -B "$work/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$out" >/dev/null
  cmake --build "$work/gtest-build" -j"$jobs" >/dev/null
  cmake --install "$work/gtest-build" >/dev/null
  lap "GoogleTest"

  # The JSON library is headers only, the same for every system: Debian's, with its CMake
  # package, which finds them relative to itself.
  cp -r /usr/include/nlohmann "$out/include/"
  cp -r /usr/share/cmake/nlohmann_json "$out/share/cmake/"
}

if [ ! -f "$prefix/.complete" ]; then
  echo "Building the Windows libraries into $prefix"
  started=$(date +%s)
  lap_start=$started
  # Built aside and renamed when whole: an interrupted build never passes for a complete one.
  rm -rf "$prefix.partial"
  build_libraries "$prefix.partial"
  touch "$prefix.partial/.complete"
  find "$cache" -maxdepth 1 -name 'libraries-*' ! -name "libraries-$key*" -exec rm -rf {} +
  rm -rf "$prefix"
  mv "$prefix.partial" "$prefix"
  echo "Windows libraries built in $(( $(date +%s) - started )) s"
fi

# A build folder configured against other libraries starts again.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "PIVOINE_WINDOWS_PREFIX:PATH=$prefix" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIVOINE_WINDOWS_PREFIX:PATH="$prefix" -DPIVOINE_WINE_PREFIX:PATH="$wine_prefix" "$@" >/dev/null
cmake --build "$build" -j"$jobs"
