#!/usr/bin/env bash
# Builds the whole host and the program, pivoine.exe, as 64-bit Windows programs (everything
# but browser mode and the window; HEIC/HEIF included, its decoder linked in), with their unit
# tests, into build-windows/ (CTest runs them under Wine: `ctest --test-dir build-windows`). Its
# arguments go to CMake (-DPIVOINE_WERROR=ON, -DPIVOINE_PAGES_DIST=build/ui-dist to embed pages
# built already).
#
# The libraries they need are cross-built once from Debian's own sources, of the very versions
# the Linux build uses, each with its own build system's smallest static configuration, into a
# folder of its own in a cache (PIVOINE_WINDOWS_CACHE, by default ~/.cache/pivoine-windows) keyed
# on that version, the compiler's, the toolchain file, the function that builds it and the
# folders of the libraries it is built against: SQLite (its single-file build, with Debian's
# options), Brotli, GoogleTest (from libgtest-dev's sources), the JSON headers, libarchive (ZIP
# with zlib), libjpeg-turbo, libpng, libexif, libwebp, libde265 (the HEVC decoder alone) and
# libheif (HEIC decoding through libde265, no other codec, no plugins, no tools). The folders
# are gathered into one prefix for CMake. The Wine prefix the tests run in lives there too. A
# missing library is built; one of other inputs is replaced. Windows' own facilities stand in for
# the rest (BCrypt for random numbers and SHA-256, WinHTTP for web requests). The tools that run
# during the build (the page table's, the icon's) are built for this machine by its own compiler.
#
# Where Debian no longer serves the source of the machine's version of a library (a security
# update replaced in its archive, or one this machine cannot fetch), its newer source is built,
# or else its older one, which the run says loudly, then and at every later run
# (unpack_served_source).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PIVOINE_WINDOWS_BUILD:-$root/build-windows}
cache=${PIVOINE_WINDOWS_CACHE:-$HOME/.cache/pivoine-windows}
toolchain=$root/cmake/windows-mingw64.cmake
jobs=${PIVOINE_JOBS:-2}

"$root/scripts/install-deps.sh" "$root/scripts/windows-packages.txt"

source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
package_version() { dpkg-query -W -f='${Version}' "$1"; }
compiler="$(package_version g++-mingw-w64-x86-64-posix) $(package_version mingw-w64-x86-64-dev) $(package_version libz-mingw-w64-dev)"
mkdir -p "$cache"

# The Wine prefix: made once per Wine version, quietly, with no display, and with a home of
# its own: Wine would otherwise add menu entries and file associations to the machine's user
# and link the prefix's Desktop and Documents to that user's folders. Those links are made
# plain folders of the prefix.
wine_prefix=$cache/wine-$(package_version wine64 | tr -c 'A-Za-z0-9.\n' '_')
if [ ! -f "$wine_prefix/system.reg" ]; then
  echo "Making the Wine prefix $wine_prefix"
  started=$(date +%s)
  rm -rf "$wine_prefix"
  wine_home=$(mktemp -d)
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$wine_home" XDG_CONFIG_HOME="$wine_home/config" \
    XDG_DATA_HOME="$wine_home/data" XDG_CACHE_HOME="$wine_home/cache" WINEPREFIX="$wine_prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES='mscoree,mshtml=' wineboot --init >/dev/null 2>&1
  WINEPREFIX="$wine_prefix" wineserver --wait
  rm -rf "$wine_home"
  find "$wine_prefix/drive_c/users" -mindepth 2 -maxdepth 2 -type l -exec sh -c 'rm "$1" && mkdir "$1"' _ {} \;
  echo "Wine prefix made in $(( $(date +%s) - started )) s"
fi

# Debian's source packages, read through source lists of the cache's own: the machine's apt
# setup is untouched. The lists are brought up to date once a run, and only when a library
# has to be built.
apt_dir=$cache/apt
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User="$(id -un)" -q)
apt_updated=""
unpack_source() {  # unpack_source <package=version> <folder>: Debian's source, unpacked in <folder>/src
  if [ -z "$apt_updated" ]; then
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    cat >"$apt_dir/sources.list" <<SOURCES
deb-src http://deb.debian.org/debian $codename main
deb-src http://deb.debian.org/debian $codename-updates main
deb-src http://deb.debian.org/debian-security $codename-security main
SOURCES
    apt-get "${apt_options[@]}" update >/dev/null
    apt_updated=1
  fi
  mkdir -p "$2/download"
  (cd "$2/download" && apt-get "${apt_options[@]}" source --download-only "$1" >/dev/null &&
    dpkg-source --no-check -x ./*.dsc "$2/src" >/dev/null)
}

# newest_first and source_candidates: the order in which the sources of a package are tried.
source "$root/scripts/debian-source-versions.sh"

# Like unpack_source, for a package whose machine's version (the Linux build's) Debian may no
# longer serve: the security archive keeps only its latest source, and a mirror may carry none
# of it while its lists still name it. The machine's version is built when it downloads, else
# the first of source_candidates that does, and the run says which and why. An older source
# than the machine's lacks security fixes that the Linux build has: it is built all the same,
# so that the Windows build and its tests still run where the newer source cannot be fetched,
# but said loudly, at this run and at every run after while its folder stays in the cache
# ("older-source" in <folder>); removing that folder tries again.
unpack_served_source() {  # unpack_served_source <package> <version> <folder>
  local listed candidate
  if unpack_source "$1=$2" "$3" 2>/dev/null; then
    echo "  $1 $2, the machine's version"
    return 0
  fi
  listed=$(apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p')
  while read -r candidate; do
    rm -rf "$3/download"
    unpack_source "$1=$candidate" "$3" 2>/dev/null || continue
    if dpkg --compare-versions "$candidate" gt "$2"; then
      echo "  $1 $candidate: the machine's $2 is no longer served, this is Debian's newer source"
    else
      echo "$1 $candidate, OLDER than the machine's $2, whose source Debian no longer serves or this machine" \
        "cannot fetch: the Windows build lacks the fixes between them" >"$3/older-source"
      echo "WARNING: building $(cat "$3/older-source")" >&2
    fi
    return 0
  done < <(source_candidates "$2" <<<"$listed")
  echo "No source of $1 could be fetched from Debian (its lists name: $(tr "\n" " " <<<"$listed"))" >&2
  return 1
}

# Writes a pkg-config file that finds its library relative to itself.
write_pc() {  # write_pc <out> <name> <version> <libs> [cflags] [requires]
  cat >"$1/lib/pkgconfig/$2.pc" <<PC
prefix=\${pcfiledir}/../..
Name: $2
Description: $2 (Windows, static)
Version: ${3%%-*}
Requires: ${6:-}
Libs: -L\${prefix}/lib $4
Cflags: -I\${prefix}/include ${5:-}
PC
}

# The options every CMake-built library shares: static, released, for Windows, installed
# into the library's own folder, against zlib's static library (never its DLL).
cmake_options() {  # cmake_options <out>
  echo -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$1" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
}

# Each library is built by a function of its own, into a folder of the cache keyed on its
# source version, the compiler's and the function's text (with the toolchain file): changing
# or adding one library rebuilds that one only.
build_sqlite() {  # <out> <work>
  unpack_source "sqlite3=$(source_version libsqlite3-dev)" "$2"
  # Its single C file, made by its own build on this machine, then compiled for Windows with
  # the options of Debian's libsqlite3 (debian/rules), so both builds behave alike.
  (cd "$2/src" && ./configure --quiet >/dev/null && make -s sqlite3.c >/dev/null)
  x86_64-w64-mingw32-gcc-posix -O2 -fno-strict-aliasing \
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS \
    -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 \
    -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 \
    -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 \
    -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK \
    -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
    -c "$2/src/sqlite3.c" -o "$2/sqlite3.o"
  x86_64-w64-mingw32-ar rcs "$1/lib/libsqlite3.a" "$2/sqlite3.o"
  cp "$2/src/sqlite3.h" "$2/src/sqlite3ext.h" "$1/include/"
  write_pc "$1" sqlite3 "$(source_version libsqlite3-dev)" -lsqlite3
}

build_brotli() {  # <out> <work>: only its static libraries, under the names the pkg-config files give
  local version part
  version=$(source_version libbrotli-dev)
  unpack_source "brotli=$version" "$2"
  cmake -S "$2/src" -B "$2/build" $(cmake_options "$1") -DBROTLI_DISABLE_TESTS=ON >/dev/null
  cmake --build "$2/build" -j"$jobs" --target brotlicommon-static brotlidec-static brotlienc-static >/dev/null
  cp -r "$2/src/c/include/brotli" "$1/include/"
  for part in common dec enc; do
    cp "$2/build/libbrotli$part-static.a" "$1/lib/libbrotli$part.a"
  done
  # The decoder and encoder take the common part.
  write_pc "$1" libbrotlicommon "$version" -lbrotlicommon
  write_pc "$1" libbrotlidec "$version" -lbrotlidec "" libbrotlicommon
  write_pc "$1" libbrotlienc "$version" -lbrotlienc "" libbrotlicommon
}

build_googletest() {  # <out> <work>: from the sources libgtest-dev ships
  cmake -S /usr/src/googletest -B "$2/build" $(cmake_options "$1") -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$2/build" -j"$jobs" >/dev/null
  cmake --install "$2/build" >/dev/null
  # Its pkg-config files name the folder they were installed in: made relative.
  sed -i "s|$1|\${pcfiledir}/../..|g" "$1"/lib/pkgconfig/*.pc
}

build_json() {  # <out> <work>: headers only, Debian's, with its CMake package (relative to itself)
  cp -r /usr/include/nlohmann "$1/include/"
  cp -r /usr/share/cmake/nlohmann_json "$1/share/cmake/"
}

build_libarchive() {  # <out> <work>: ZIP through zlib, nothing else
  local version
  version=$(source_version libarchive-dev)
  unpack_source "libarchive=$version" "$2"
  local off=()
  for feature in OPENSSL MBEDTLS NETTLE LIBB2 LZ4 LZO LZMA ZSTD BZip2 LIBXML2 EXPAT PCREPOSIX PCRE2POSIX LIBGCC CNG \
    TAR CPIO CAT XATTR ACL ICONV TEST WERROR; do
    off+=("-DENABLE_$feature=OFF")
  done
  # Its check of zlib's calling convention runs a program, which a cross build cannot: Debian's
  # zlib for MinGW is built the usual way (no ZLIB_WINAPI), which the check would have found.
  cmake -S "$2/src" -B "$2/build" $(cmake_options "$1") -DENABLE_ZLIB=ON "${off[@]}" \
    -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT= -DPOSIX_REGEX_LIB=NONE >/dev/null
  cmake --build "$2/build" -j"$jobs" --target archive_static >/dev/null
  cp "$2/build/libarchive/libarchive_static.a" "$1/lib/libarchive.a"
  cp "$2/src/libarchive/archive.h" "$2/src/libarchive/archive_entry.h" "$1/include/"
  write_pc "$1" libarchive "$version" "-larchive -lz" -DLIBARCHIVE_STATIC
}

build_libjpeg() {  # <out> <work>: the library alone, in C (no SIMD, no TurboJPEG interface)
  local version
  version=$(source_version libjpeg-dev)
  unpack_source "libjpeg-turbo=$version" "$2"
  cmake -S "$2/src" -B "$2/build" $(cmake_options "$1") -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF >/dev/null
  cmake --build "$2/build" -j"$jobs" --target jpeg-static >/dev/null
  cp "$2/build/libjpeg.a" "$1/lib/"
  cp "$2/src/jpeglib.h" "$2/src/jerror.h" "$2/src/jmorecfg.h" "$2/build/jconfig.h" "$1/include/"
  write_pc "$1" libjpeg "${version#*:}" -ljpeg
}

build_libpng() {  # <out> <work>
  local version
  version=$(source_version libpng-dev)
  unpack_served_source libpng1.6 "$version" "$2"
  cmake -S "$2/src" -B "$2/build" $(cmake_options "$1") -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF >/dev/null
  cmake --build "$2/build" -j"$jobs" --target png_static >/dev/null
  cp "$2/build/libpng16.a" "$1/lib/libpng.a"
  cp "$2/src/png.h" "$2/src/pngconf.h" "$2/build/pnglibconf.h" "$1/include/"
  write_pc "$1" libpng "$version" "-lpng -lz"
}

build_libexif() {  # <out> <work>: its C files compiled directly (the source has no configure)
  local version file
  version=$(source_version libexif-dev)
  unpack_served_source libexif "$version" "$2"
  # What its configure would write: the package name for its messages (no translations
  # here), and the fixed-width integers that every compiler of today has.
  mkdir -p "$2/config" "$2/objects"
  echo '#define GETTEXT_PACKAGE "libexif-12"' >"$2/config/config.h"
  echo '#include <stdint.h>' >"$2/src/libexif/_stdint.h"
  for file in "$2"/src/libexif/*.c "$2"/src/libexif/*/*.c; do
    x86_64-w64-mingw32-gcc-posix -O2 -w -I"$2/config" -I"$2/src" -c "$file" -o "$2/objects/$(basename "$file" .c).o"
  done
  x86_64-w64-mingw32-ar rcs "$1/lib/libexif.a" "$2"/objects/*.o
  mkdir -p "$1/include/libexif"
  cp "$2"/src/libexif/*.h "$1/include/libexif/"
  write_pc "$1" libexif "$version" -lexif
}

build_libwebp() {  # <out> <work>: the decoder, the encoder and the demuxer, no tools
  local version tool
  version=$(source_version libwebp-dev)
  unpack_served_source libwebp "$version" "$2"
  local off=()
  for tool in ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO WEBPMUX EXTRAS; do
    off+=("-DWEBP_BUILD_$tool=OFF")
  done
  cmake -S "$2/src" -B "$2/build" $(cmake_options "$1") "${off[@]}" >/dev/null
  cmake --build "$2/build" -j"$jobs" >/dev/null
  cmake --install "$2/build" >/dev/null
  sed -i "s|$1|\${pcfiledir}/../..|g" "$1"/lib/pkgconfig/*.pc
}

build_libde265() {  # <out> <work>: the HEVC decoder's library alone (no tools, no SDL)
  local version
  version=$(source_version libde265-dev)
  unpack_served_source libde265 "$version" "$2"
  cmake -S "$2/src" -B "$2/build" $(cmake_options "$1") -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF \
    -DCMAKE_CXX_FLAGS=-w --no-warn-unused-cli >/dev/null
  cmake --build "$2/build" -j"$jobs" --target de265 >/dev/null
  cp "$2/build/libde265/libde265.a" "$1/lib/"
  mkdir -p "$1/include/libde265"
  cp "$2/src/libde265/de265.h" "$2/src/libde265/en265.h" "$2/build/libde265/de265-version.h" "$1/include/libde265/"
  write_pc "$1" libde265 "$version" -lde265 -DLIBDE265_STATIC_BUILD
}

build_libheif() {  # <out> <work>: HEIC decoding through libde265 built in, nothing else
  local version codec
  version=$(source_version libheif-dev)
  unpack_served_source libheif "$version" "$2"
  local off=()
  for codec in X265 DAV1D AOM_DECODER AOM_ENCODER SvtEnc RAV1E; do
    off+=("-DWITH_$codec=OFF")
  done
  # pkg-config sees libde265 alone: its gdk-pixbuf loader, built when the build machine has
  # gdk-pixbuf, is left out.
  PKG_CONFIG_LIBDIR="${folder_of[libde265]}/lib/pkgconfig" PKG_CONFIG_PATH="" \
    cmake -S "$2/src" -B "$2/build" $(cmake_options "$1") "${off[@]}" -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF \
    -DLIBDE265_INCLUDE_DIR="${folder_of[libde265]}/include" -DLIBDE265_LIBRARY="${folder_of[libde265]}/lib/libde265.a" \
    -DENABLE_PLUGIN_LOADING=OFF -DWITH_EXAMPLES=OFF -DCMAKE_CXX_FLAGS=-w --no-warn-unused-cli --log-level=WARNING \
    >/dev/null
  cmake --build "$2/build" -j"$jobs" --target heif >/dev/null
  cp "$2/build/libheif/libheif.a" "$1/lib/"
  mkdir -p "$1/include/libheif"
  cp "$2/src/libheif/heif.h" "$2/src/libheif/heif_cxx.h" "$2/src/libheif/heif_plugin.h" \
    "$2/build/libheif/heif_version.h" "$1/include/libheif/"
  write_pc "$1" libheif "$version" -lheif -DLIBHEIF_STATIC_BUILD libde265
}

lap_start=$(date +%s)
lap() {  # lap <what>: how long the step that ends here took
  local now
  now=$(date +%s)
  echo "  $1: $((now - lap_start)) s"
  lap_start=$now
}

# The key of one library's folder: its source version, the compiler, the toolchain file, the
# text of the function that builds it with the helpers it calls, and the folders of the
# libraries it is built against.
library_key() {  # library_key <name> <version>
  local helper text
  text=$(declare -f "build_$1")
  # Callers before the helpers they call, so that those are found in the text too.
  for helper in cmake_options write_pc unpack_served_source unpack_source source_candidates newest_first; do
    if grep -qw "$helper" <<<"$text"; then text+=$'\n'$(declare -f "$helper"); fi
  done
  {
    echo "$2 $compiler"
    cat "$toolchain"
    echo "$text"
    for helper in ${built_against[$1]:-}; do echo "${folder_of[$helper]}"; done
  } | sha256sum | cut -c1-16
}

libraries=(
  "sqlite $(source_version libsqlite3-dev)"
  "brotli $(source_version libbrotli-dev)"
  "googletest $(package_version libgtest-dev)"
  "json $(package_version nlohmann-json3-dev)"
  "libarchive $(source_version libarchive-dev)"
  "libjpeg $(source_version libjpeg-dev)"
  "libpng $(source_version libpng-dev)"
  "libexif $(source_version libexif-dev)"
  "libwebp $(source_version libwebp-dev)"
  "libde265 $(source_version libde265-dev)"
  "libheif $(source_version libheif-dev)"
)
# The libraries a library is built against, listed before it above; its function finds their
# folders in folder_of.
declare -A built_against=([libheif]=libde265) folder_of=()
# Several working copies share the cache: one run at a time builds and gathers the libraries
# (another waits here rather than building the same library into the same folder).
exec 9>"$cache/.lock"
if ! flock -n 9; then
  echo "Waiting for another build to finish with $cache"
  flock 9
fi
folders=()
for entry in "${libraries[@]}"; do
  name=${entry%% *}
  folder=$cache/lib-$name-$(library_key "$name" "${entry#* }")
  folders+=("$folder")
  folder_of[$name]=$folder
  [ -f "$folder/.complete" ] && continue
  echo "Building $name for Windows into $folder"
  lap_start=$(date +%s)
  # Built aside and renamed when whole: an interrupted build never passes for a complete one.
  rm -rf "$folder.partial"
  mkdir -p "$folder.partial/include" "$folder.partial/lib/pkgconfig" "$folder.partial/share/cmake"
  work=$(mktemp -d)
  "build_$name" "$folder.partial" "$work"
  if [ -f "$work/older-source" ]; then cp "$work/older-source" "$folder.partial/.older-source"; fi
  rm -rf "$work"
  touch "$folder.partial/.complete"
  mv "$folder.partial" "$folder"
  # The same library's folders of other inputs go.
  find "$cache" -maxdepth 1 -name "lib-$name-*" ! -name "$(basename "$folder")" -exec rm -rf {} +
  lap "$name"
done
# Said at every run, not only the one that built it.
for folder in "${folders[@]}"; do
  if [ -f "$folder/.older-source" ]; then
    echo "WARNING: built from $(cat "$folder/.older-source"); remove $folder to try again" >&2
  fi
done

# The libraries side by side in one prefix, the one the build is configured with, named after
# the folders it gathers.
prefix=$cache/libraries-$(printf '%s\n' "${folders[@]}" | sha256sum | cut -c1-16)
if [ ! -f "$prefix/.complete" ]; then
  rm -rf "$prefix.partial"
  mkdir -p "$prefix.partial"
  for folder in "${folders[@]}"; do
    cp -a "$folder/." "$prefix.partial/"
  done
  mv "$prefix.partial" "$prefix"
fi
# Prefixes no build has used for a week go; another working copy's (of other libraries) may be
# in use right now.
touch "$prefix"
find "$cache" -maxdepth 1 -name 'libraries-*' ! -name "$(basename "$prefix")" -mtime +7 -exec rm -rf {} +
flock -u 9

# A build folder configured against other libraries starts again.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "PIVOINE_WINDOWS_PREFIX:PATH=$prefix" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
# The unit tests run in a fresh copy of the prefix in the build folder, with a home of their own
# beside it: what a test writes (files, the registry) never reaches the cached prefix, which the
# other Windows tests copy, nor this machine's home.
test_wine=$build/wine
mkdir -p "$build"
if [ -d "$test_wine/prefix" ]; then WINEPREFIX="$test_wine/prefix" wineserver -k >/dev/null 2>&1 || true; fi
rm -rf "$test_wine"
mkdir -p "$test_wine/home"
cp -a "$wine_prefix" "$test_wine/prefix"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIVOINE_WINDOWS_PREFIX:PATH="$prefix" -DPIVOINE_WINE_PREFIX:PATH="$test_wine/prefix" \
  -DPIVOINE_WINE_HOME:PATH="$test_wine/home" -DPIVOINE_WINDOWS_CACHE:PATH="$cache" "$@" >/dev/null
cmake --build "$build" -j"$jobs"
