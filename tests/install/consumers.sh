#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds the C consumer against
# the installed library as a host project would, then runs it.
#   consumers.sh linux BUILD_DIR SOURCE_DIR CC "LDFLAGS"
#     checks the installed files (versioned soname and its links, headers,
#     kvo32t2.pc, the CMake package, the documents, the kvo tool unless
#     KVO_TOOL_BUILT is 0) and builds the consumer
#     through pkg-config and through find_package(kvo32t2).
#   consumers.sh mingw BUILD_DIR SOURCE_DIR CC TOOLCHAIN EMULATOR
#     checks kvo32t2.dll, its import library and the .def file, builds the
#     consumer with the cross compiler linking -lkvo32t2 (the import library)
#     and through find_package, and runs each under the emulator (Wine).
#   consumers.sh subproject BUILD_DIR SOURCE_DIR
#     builds the consumer in a project that adds the tree with add_subdirectory.
set -euo pipefail
mode=$1 build=$2 src=$3
here="$src/tests/install"
work=$(mktemp -d "${TMPDIR:-/tmp}/kvo-consumers.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
# The engine's temporary files go to the scratch directory.
export TMPDIR="$work" KVO_SYSTEM_ROOT="$work/"

need() { [ -e "$1" ] || { echo "missing after install: ${1#$prefix/}" >&2; exit 1; }; }

if [ "$mode" = subproject ]; then
  cmake -S "$here/subproject" -B "$work/sub" -DKVO_TREE="$src" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/sub" --target consumer -j "${KVO_JOBS:-4}" >/dev/null
  "$work/sub/consumer"
  echo "add_subdirectory consumer: ok"
  exit 0
fi

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name kvo32t2Config.cmake)")/../..
libdir=$(cd "$libdir" && pwd)
need "$prefix/include/kvo32t2.h"
need "$prefix/include/kvo32t2_constants.h"
need "$prefix/include/kvo32t2_types.h"
need "$libdir/pkgconfig/kvo32t2.pc"
need "$libdir/cmake/kvo32t2/kvo32t2ConfigVersion.cmake"
# The host's documents: the guide, the tool's formats and the example hosts.
for doc in host-guide.md ARRANGEMENT.md DRUMS.md MATRIX.md examples/play_wav.c \
           examples/export_arrangement.c; do
  need "$prefix/share/doc/kvo32t2/$doc"
done
# The installed header is self-contained: the list of calls stays behind.
if grep -q 'kvo32t2_calls.h"' "$prefix/include/kvo32t2.h"; then
  echo "the installed header still includes the list of calls" >&2
  exit 1
fi

if [ "$mode" = linux ]; then
  cc=$4 ldflags=$5
  version=$(sed -n 's/^#define KVO32T2_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/kvo32t2.h")
  major=${version%%.*}
  need "$libdir/libkvo32t2.so.$version"
  [ "$(readlink "$libdir/libkvo32t2.so.$major")" = "libkvo32t2.so.$version" ] ||
    { echo "libkvo32t2.so.$major does not link to libkvo32t2.so.$version" >&2; exit 1; }
  [ "$(readlink "$libdir/libkvo32t2.so")" = "libkvo32t2.so.$major" ] ||
    { echo "libkvo32t2.so does not link to libkvo32t2.so.$major" >&2; exit 1; }
  # The tool is installed when the build made it (its libraries were found).
  if [ "${KVO_TOOL_BUILT:-1}" = 1 ]; then
    need "$prefix/bin/kvo"
    "$prefix/bin/kvo" --help >/dev/null
  elif [ -e "$prefix/bin/kvo" ]; then
    echo "a kvo tool was installed that the build did not make" >&2
    exit 1
  fi

  # pkg-config, from the installed tree moved elsewhere (the .pc file finds
  # its prefix from where it lies).
  mv "$prefix" "$work/moved"
  prefix="$work/moved" libdir="$work/moved/${libdir#$work/prefix/}"
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  [ "$(pkg-config --modversion kvo32t2)" = "$version" ]
  # shellcheck disable=SC2046
  $cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/consumer_pc" "$here/consumer.c" \
    $(pkg-config --cflags kvo32t2) $ldflags $(pkg-config --libs kvo32t2) \
    -Wl,-rpath,"$(pkg-config --variable=libdir kvo32t2)"
  readelf -d "$work/consumer_pc" | grep -q "NEEDED.*\[libkvo32t2.so.$major\]" ||
    { echo "the consumer does not need libkvo32t2.so.$major" >&2; exit 1; }
  "$work/consumer_pc"
  echo "pkg-config consumer: ok"

  cmake -S "$here/consumer" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
  cmake --build "$work/cm" >/dev/null
  "$work/cm/consumer"
  echo "find_package consumer: ok"
else
  cc=$4 toolchain=$5 emulator=$6
  need "$prefix/bin/kvo32t2.dll"
  need "$libdir/libkvo32t2.dll.a"
  need "$libdir/kvo32t2.def"
  $cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/consumer_implib.exe" "$here/consumer.c" \
    -I"$prefix/include" -L"$libdir" -lkvo32t2
  cp "$prefix/bin/kvo32t2.dll" "$work/"
  (cd "$work" && $emulator ./consumer_implib.exe)
  echo "MinGW consumer through the import library: ok"

  cmake -S "$here/consumer" -B "$work/cm" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -Dkvo32t2_DIR="$libdir/cmake/kvo32t2" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
  cmake --build "$work/cm" >/dev/null
  cp "$prefix/bin/kvo32t2.dll" "$work/cm/"
  (cd "$work/cm" && $emulator ./consumer.exe)
  echo "MinGW find_package consumer: ok"
fi
