#!/usr/bin/env bash
# Runs the commands of README.md's sh blocks in the order shown, as someone
# who has just run the quick start would: in a fresh folder that holds the
# examples, where build/release is the folder of the programs under test.
# The build commands (bash scripts/..., cmake ...) are what made those
# programs and are not run again. In a block whose commands stand after
# "$ ", the lines up to the next command are the output shown, and the
# command must print exactly that. Every program the README runs from
# build/release must be one that scripts/example.sh builds.
# Usage: readme_commands.sh SOURCE_DIR PROGRAM_DIR
set -euo pipefail
source_dir=$1
program_dir=$(cd "$2" && pwd)
readme=$source_dir/README.md

status=0
# The programs scripts/example.sh builds, from its one list of them.
built=$(sed -n 's/^programs=(\(.*\))$/\1/p' "$source_dir/scripts/example.sh")
for program in $(grep -o 'build/release/[A-Za-z-]*' "$readme" | sort -u | sed 's|build/release/||'); do
  if ! grep -qw -- "$program" <<<"$built"; then
    echo "README.md runs build/release/$program, which scripts/example.sh does not build" >&2
    status=1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$source_dir/examples" "$work/examples"
mkdir "$work/build"
ln -s "$program_dir" "$work/build/release"

# The README's sh blocks as one bash script: each command, and after a
# command shown with its output, a comparison with that output.
script=$work/.readme.sh
awk '
  function finish() {
    if (expecting) { print "__README_OUTPUT__"; expecting = 0 }
  }
  /^```sh$/ { inside = 1; prompted = 0; next }
  /^```/ && inside { finish(); inside = 0; next }
  !inside { next }
  /^\$ / { prompted = 1 }
  {
    line = $0
    if (prompted && line !~ /^\$ /) { print line; next }  # output shown
    finish()
    sub(/^\$ /, "", line)
    if (line ~ /^[[:space:]]*$/ || line ~ /^(bash scripts\/|cmake )/) next
    print "cat >&2 <<\047__README_COMMAND__\047\n+ " line "\n__README_COMMAND__"
    if (prompted) {
      print "{ " line "\n} >\"$work/.out\""
      print "diff -u - \"$work/.out\" <<\047__README_OUTPUT__\047"
      expecting = 1
    } else {
      print line
    }
  }
' "$readme" >"$script"

cd "$work"
if ! work=$work bash -e "$script"; then
  echo "a command of README.md failed (the last one shown above); the script was:" >&2
  cat -n "$script" >&2
  status=1
fi
exit "$status"
