#!/usr/bin/env bash
# Builds a library archive of real compiled code for timing tandrel-elf and
# tandrel-lib on: C from three Debian packages that ship it (gnulib's
# library, the stb single-file libraries, newlib's libc and libm), compiled
# with the GNU cross compiler as for the console (no -ffunction-sections),
# turned into LNK objects by the test-side converter and archived by
# bench/make_lib_bench. The MEMBERS objects (default 400) with the most code
# become the members, largest first. tandrel-elf and tandrel-lib are built
# beside it (Release) for timing.
# Usage: bench/make_lib_bench.sh [MEMBERS]   writes build/bench/real.lib
# (BENCH_BUILD_DIR=DIR builds in DIR and writes DIR/real.lib instead;
# BENCH_GROUP=K links every K objects, in the same order, into one with
# mipsel-linux-gnu-ld -r first, for an archive of large members, and
# BENCH_NAME=NAME writes NAME.lib and NAME.left-out.txt instead of real.*).
set -euo pipefail
cd "$(dirname "$0")/.."
members=${1:-400}
build=${BENCH_BUILD_DIR:-build/bench}
group=${BENCH_GROUP:-1}
archive=${BENCH_NAME:-real}

bash scripts/deps.sh bench real-code

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target make_lib_bench tandrel-elf tandrel-lib >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic -G8 -O2 -fno-merge-constants)

# The cross glibc ships only the stubs header of the hard-float ABI; the list
# of unimplemented functions is the same for soft float.
mkdir -p "$work/include/gnu"
echo '#include <gnu/stubs-o32_hard.h>' >"$work/include/gnu/stubs-o32_soft.h"

# gnulib's sources expect the config.h that configure writes. This one holds
# only what every file needs (the attribute and inline macros, bool); the
# HAVE_* tests are left undefined, so a file takes its portable branch or
# fails to compile and is left out.
cat >"$work/include/config.h" <<'EOF'
#define _GL_CONFIG_H_INCLUDED 1
#define _GNU_SOURCE 1
#include <stdbool.h>
#define _GL_GNUC_PREREQ(major, minor) ((major) < __GNUC__ + ((minor) <= __GNUC_MINOR__))
#define _GL_ATTRIBUTE_ALLOC_SIZE(args) __attribute__ ((__alloc_size__ args))
#define _GL_ATTRIBUTE_ALWAYS_INLINE __attribute__ ((__always_inline__))
#define _GL_ATTRIBUTE_ARTIFICIAL __attribute__ ((__artificial__))
#define _GL_ATTRIBUTE_COLD __attribute__ ((__cold__))
#define _GL_ATTRIBUTE_CONST __attribute__ ((__const__))
#define _GL_ATTRIBUTE_DEALLOC(f, i) __attribute__ ((__malloc__ (f, i)))
#define _GL_ATTRIBUTE_DEALLOC_FREE _GL_ATTRIBUTE_DEALLOC (free, 1)
#define _GL_ATTRIBUTE_DEPRECATED __attribute__ ((__deprecated__))
#define _GL_ATTRIBUTE_ERROR(msg) __attribute__ ((__error__ (msg)))
#define _GL_ATTRIBUTE_WARNING(msg) __attribute__ ((__warning__ (msg)))
#define _GL_ATTRIBUTE_EXTERNALLY_VISIBLE __attribute__ ((externally_visible))
#define _GL_ATTRIBUTE_FALLTHROUGH __attribute__ ((__fallthrough__))
#define _GL_ATTRIBUTE_FORMAT(spec) __attribute__ ((__format__ spec))
#define _GL_ATTRIBUTE_LEAF __attribute__ ((__leaf__))
#define _GL_ATTRIBUTE_MALLOC __attribute__ ((__malloc__))
#define _GL_ATTRIBUTE_MAYBE_UNUSED __attribute__ ((__unused__))
#define _GL_ATTRIBUTE_MAY_ALIAS __attribute__ ((__may_alias__))
#define _GL_ATTRIBUTE_NODISCARD __attribute__ ((__warn_unused_result__))
#define _GL_ATTRIBUTE_NOINLINE __attribute__ ((__noinline__))
#define _GL_ATTRIBUTE_NONNULL(args) __attribute__ ((__nonnull__ args))
#define _GL_ATTRIBUTE_NONSTRING __attribute__ ((__nonstring__))
#define _GL_ATTRIBUTE_NOTHROW __attribute__ ((__nothrow__))
#define _GL_ATTRIBUTE_PACKED __attribute__ ((__packed__))
#define _GL_ATTRIBUTE_PURE __attribute__ ((__pure__))
#define _GL_ATTRIBUTE_RETURNS_NONNULL __attribute__ ((__returns_nonnull__))
#define _GL_ATTRIBUTE_SENTINEL(pos) __attribute__ ((__sentinel__ pos))
#define _GL_ATTRIBUTE_UNUSED __attribute__ ((__unused__))
#define _GL_UNUSED __attribute__ ((__unused__))
#define _GL_UNUSED_LABEL _GL_UNUSED
#define _GL_ASYNC_SAFE
#define _GL_CMP(n1, n2) (((n1) > (n2)) - ((n1) < (n2)))
#define _GL_INLINE extern inline __attribute__ ((__gnu_inline__))
#define _GL_EXTERN_INLINE extern
#define _GL_INLINE_HEADER_BEGIN
#define _GL_INLINE_HEADER_END
EOF

# compile_pairs LIST FLAGS...: compiles each "SOURCE OBJECT" line of LIST
# with FLAGS, two at a time; a file that fails to compile is left out. The
# flags reach the compiler through a response file (@FILE).
compile_pairs() {
  local list=$1
  shift
  printf '%s\n' "$@" >"$list.flags"
  # shellcheck disable=SC2016  # $0, $1 and $2 are the inner shell's: the flags file, source, object
  xargs -P2 -n2 sh -c 'mipsel-linux-gnu-gcc "@$0" -c "$1" -o "$2" 2>/dev/null || true' "$list.flags" <"$list"
}

# gnulib: lib/*.c
mkdir -p "$work/gnulib"
for source in /usr/share/gnulib/lib/*.c; do
  echo "$source $work/gnulib/$(basename "$source" .c).o"
done >"$work/gnulib.list"

# stb: each header with its implementation switched on
mkdir -p "$work/stb-src" "$work/stb"
for header in /usr/include/stb/*.h; do
  name=$(basename "$header" .h)
  printf '#define %s_IMPLEMENTATION\n#include <stb/%s.h>\n' "$(echo "$name" | tr '[:lower:]' '[:upper:]')" "$name" \
    >"$work/stb-src/$name.c"
  echo "$work/stb-src/$name.c $work/stb/$name.o"
done >"$work/stb.list"

# newlib: libm and the libc folders that need no system-call layer, against
# newlib's own headers
tar -xJf /usr/src/newlib/newlib-3.3.0.tar.xz -C "$work" --wildcards \
  '*/newlib/newlib.hin' '*/newlib/libc/include/*' '*/newlib/libm/math/*' '*/newlib/libm/common/*' \
  '*/newlib/libc/string/*' '*/newlib/libc/stdlib/*' '*/newlib/libc/ctype/*' '*/newlib/libc/time/*' \
  '*/newlib/libc/search/*' '*/newlib/libc/stdio/*'
newlib=$(echo "$work"/newlib-*/newlib)
mkdir -p "$work/newlib-include"
{ cat "$newlib/newlib.hin"; echo '#define _NEWLIB_VERSION "3.3.0"'; } >"$work/newlib-include/newlib.h"
for dir in libm/math libm/common libc/string libc/stdlib libc/ctype libc/time libc/search libc/stdio; do
  mkdir -p "$work/newlib/${dir//\//-}"
  for source in "$newlib/$dir"/*.c; do
    echo "$source $work/newlib/${dir//\//-}/$(basename "$source" .c).o"
  done
done >"$work/newlib.list"

echo "Compiling $(cat "$work"/{gnulib,stb,newlib}.list | wc -l) C files for mipsel (a few minutes)"
compile_pairs "$work/gnulib.list" "${flags[@]}" -I"$work/include" -I/usr/share/gnulib/lib
compile_pairs "$work/stb.list" "${flags[@]}" -I"$work/include" -I/usr/include/stb -idirafter /usr/include
compile_pairs "$work/newlib.list" "${flags[@]}" -nostdinc -I"$work/newlib-include" -isystem "$newlib/libc/include" \
  -isystem "$(mipsel-linux-gnu-gcc -print-file-name=include)" -I"$newlib/libm/common"
for source in gnulib stb newlib; do
  total=$(wc -l <"$work/$source.list")
  built=$(find "$work/$source" -name '*.o' | wc -l)
  echo "$source: $built of $total files compiled, $((total - built)) failed"
done

# Largest code first, so that the first MEMBERS accepted hold the most code.
find "$work/gnulib" "$work/stb" "$work/newlib" -name '*.o' -print0 |
  xargs -0 mipsel-linux-gnu-size -A |
  awk 'NF == 2 && $2 == ":" { file = $1 } $1 == ".text" { print $2, file }' |
  sort -k1,1nr -k2,2 | awk '{ print $2 }' >"$work/objects.list"
if [ "$group" -gt 1 ]; then
  # Each K objects linked into one; a group whose objects cannot be linked
  # together (a symbol defined twice) is left out. ld -r records a gp value
  # of its own in .reginfo, which the converter refuses: it is zeroed in
  # place (the gp-relative addends then count from a gp that no link uses,
  # which changes nothing that is timed).
  mkdir -p "$work/groups"
  xargs -n "$group" <"$work/objects.list" | awk '{ printf "%s%05d.o %s\n", "'"$work/groups/g"'", NR, $0 }' |
    while read -r linked objects; do
      # shellcheck disable=SC2086  # the objects are one word each
      mipsel-linux-gnu-ld -r -o "$linked" $objects 2>/dev/null || continue
      at=$(mipsel-linux-gnu-readelf -SW "$linked" | awk '{ for (i = 1; i < NF; i++) if ($i == ".reginfo") print $(i + 3) }')
      [ -n "$at" ] && head -c 4 /dev/zero | dd of="$linked" bs=1 seek=$((0x$at + 20)) conv=notrunc status=none
      echo "$linked"
    done >"$work/groups.list"
  echo "$(wc -l <"$work/groups.list") objects of $group linked together"
  mv "$work/groups.list" "$work/objects.list"
fi
left_out=$build/$archive.left-out.txt
# The summary goes to the terminal, the objects left out (with the temporary
# folder cut from their paths) to $left_out.
{ "$build/bench/make_lib_bench" --max "$members" "$build/$archive.lib" "@$work/objects.list" 2>&1 >&3 |
  sed "s|$work/||g" >"$left_out"; } 3>&1
echo "Left out (each with its reason in $left_out):"
sed -E 's/^[^:]*: left out: //; s/^.* is defined by an earlier member$/defines a global symbol an earlier member defines/;
  s/^elf_to_lnk: (relocation type [0-9]+).*/\1 is not converted/' "$left_out" | sort | uniq -c | sort -rn
