#!/usr/bin/env bash
# Fuzzes the listing: reading, both label passes and every listing.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60)
# A crash leaves its input in build/fuzz/artifacts/ and fails the script.
exec bash "$(dirname "$0")/fuzz_one.sh" fuzz_listing make_corpus "" "${1:-60}" "fuzzing the listing" fuzz/regressions
