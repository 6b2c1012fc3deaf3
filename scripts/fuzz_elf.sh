#!/usr/bin/env bash
# Fuzzes the ELF converter.
# Usage: scripts/fuzz_elf.sh [SECONDS]   (default 60)
# The build folder is build/fuzz (shared with the other fuzz scripts), or
# $TANDREL_FUZZ_BUILD. A crash leaves its input in <build>/elf-artifacts/
# and fails the script.
exec bash "$(dirname "$0")/fuzz_one.sh" fuzz_elf make_elf_corpus elf- "${1:-60}" "fuzzing the ELF converter" \
  fuzz/regressions/elf
