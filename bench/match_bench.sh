#!/usr/bin/env bash
# Times tandrel-match on a kit of real compiled code: the archive that
# bench/make_lib_bench.sh builds (1,000 members by default, from C that
# Debian packages ship), and programs that GNU ld links from part of its
# members (converted by tandrel-elf), padded with random bytes to the size
# asked for. Reports, as medians of RUNS runs:
#   - the kit against a 2 MB program, and four versions of the kit at once;
#   - the time as the program grows (1, 2, 4 MB) and as the kit grows
#     (250, 500, 1,000 members), which stays linear in their sum;
#   - how many of the linked members were found whole, and whether any
#     symbol came out at an address other than the linker's.
# Usage: bench/match_bench.sh [RUNS]   (default 5; not part of CI)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${BENCH_BUILD_DIR:-build/bench}
[ -f "$build/real.lib" ] || bash bench/make_lib_bench.sh 1000
cmake --build "$build" --target tandrel-match tandrel-elf tandrel-lib >/dev/null
match="$build/tandrel-match"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The kit as ELF objects; a program links the first LINKED members, with
# every symbol they use and no member defines placed beside gp.
"$build/tandrel-elf" "$build/real.lib" -o "$work/real.a"
mkdir "$work/objs"
(cd "$work/objs" && mipsel-linux-gnu-ar x ../real.a)
make_program() {  # make_program LINKED PADDING_MB OUT
  local linked=$1 padding=$2 out=$3
  mipsel-linux-gnu-ar t "$work/real.a" >"$work/members.txt"
  sed -n "1,${linked}p" "$work/members.txt" | sed "s|^|$work/objs/|" >"$work/pick.txt"
  mipsel-linux-gnu-nm -u $(cat "$work/pick.txt") 2>/dev/null | awk 'NF==2{print $2}' | sort -u >"$work/undef.txt"
  mipsel-linux-gnu-nm --defined-only $(cat "$work/pick.txt") | awk 'NF==3{print $3}' | sort -u >"$work/def.txt"
  comm -23 "$work/undef.txt" "$work/def.txt" | awk '{printf "%s = _gp - 0x7000 + %d;\n", $1, NR * 8}' >"$work/outside.ld"
  head -c $((padding * 1048576)) /dev/urandom >"$work/padding.bin"
  printf '  .section .padding,"a"\n  .incbin "%s"\n' "$work/padding.bin" >"$work/padding.s"
  mipsel-linux-gnu-as -o "$work/padding.o" "$work/padding.s"
  mipsel-linux-gnu-ld -e 0 -Ttext=0x80010000 -o "$out" $(cat "$work/pick.txt") "$work/padding.o" "$work/outside.ld"
}
median() {  # median COMMAND...: seconds, the median of $runs runs
  python3 - "$runs" "$@" <<'PY'
import subprocess, sys, time
runs = int(sys.argv[1]); cmd = sys.argv[2:]
times = []
for _ in range(runs + 1):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    times.append(time.perf_counter() - start)
times = sorted(times[1:])
print(f"{times[len(times) // 2]:.3f}")
PY
}

make_program 450 1 "$work/p2.elf"
size=$(stat -c %s "$work/p2.elf")
for v in 1 2 3 4; do cp "$build/real.lib" "$work/KIT$v.LIB"; done
echo "kit: $build/real.lib, $(stat -c %s "$build/real.lib") bytes, 1000 members; program: 450 of them linked + 1 MB of random bytes, $size bytes"
echo "one kit against the program:   $(median "$match" "$work/p2.elf" "$build/real.lib") s"
echo "four copies of the kit at once: $(median "$match" "$work/p2.elf" "$work/KIT1.LIB" "$work/KIT2.LIB" "$work/KIT3.LIB" "$work/KIT4.LIB") s"
/usr/bin/time -f "peak memory: %M KB" "$match" "$work/p2.elf" "$build/real.lib" >/dev/null 2>"$work/time.txt" || true
tail -n 1 "$work/time.txt"

# Found and right: every linked member whole, no name at another address.
"$match" --format=text "$work/p2.elf" "$build/real.lib" 2>/dev/null | awk '$5 == "whole"' | wc -l | xargs echo "members found whole (450 linked):"
"$match" --format=ld "$work/p2.elf" "$build/real.lib" 2>/dev/null | sed 's/ = 0x/ /; s/;$//' | sort >"$work/found.txt"
mipsel-linux-gnu-nm "$work/p2.elf" | awk '$2 ~ /^[TDBRSGV]$/ {print $3, toupper(substr($1, length($1) - 7))}' | sort >"$work/linked.txt"
join "$work/found.txt" "$work/linked.txt" | awk '$2 != $3' | wc -l | xargs echo "global names at an address other than the linker's:"

echo "program size (kit of 1000 members):"
for mb in 0 1 3; do
  make_program 450 "$mb" "$work/p.elf"
  echo "  $(stat -c %s "$work/p.elf") bytes: $(median "$match" "$work/p.elf" "$build/real.lib") s"
done
echo "kit size (the 2 MB program):"
mkdir "$work/objs-lnk"
"$build/tandrel-lib" extract -C "$work/objs-lnk" "$build/real.lib" >/dev/null
ls "$work/objs-lnk" >"$work/all-members.txt"
for members in 250 500 1000; do
  sed -n "1,${members}p" "$work/all-members.txt" | sed "s|^|$work/objs-lnk/|" >"$work/kit.txt"
  SOURCE_DATE_EPOCH=0 "$build/tandrel-lib" create "$work/KIT$members.LIB" $(cat "$work/kit.txt") 2>/dev/null
  echo "  $members members: $(median "$match" "$work/p2.elf" "$work/KIT$members.LIB") s"
done
