#!/usr/bin/env bash
# Fuzzes tandrel-match: a program and its libraries from each input.
# Usage: scripts/fuzz_match.sh [SECONDS]   (default 60)
# The build folder is build/fuzz (shared with the other fuzz scripts), or
# $TANDREL_FUZZ_BUILD. A crash leaves its input in <build>/match-artifacts/
# and fails the script.
exec bash "$(dirname "$0")/fuzz_one.sh" fuzz_match make_match_corpus match- "${1:-60}" "fuzzing tandrel-match" \
  fuzz/regressions/match
