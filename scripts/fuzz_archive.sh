#!/usr/bin/env bash
# Fuzzes the archive reader.
# Usage: scripts/fuzz_archive.sh [SECONDS]   (default 60)
# A crash leaves its input in build/fuzz/archive-artifacts/ and fails the script.
exec bash "$(dirname "$0")/fuzz_one.sh" fuzz_archive make_archive_corpus archive- "${1:-60}" \
  "fuzzing the archive reader"
