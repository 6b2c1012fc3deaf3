#!/usr/bin/env bash
# Installs what building and testing Tandrel needs, when it is missing.
# Usage: scripts/deps.sh [fuzz] [bench] [real-code]
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v groff >/dev/null || need+=(groff-base)  # the test that renders the manual page
# The conversion tests link with GNU ld for mipsel and compile C with its gcc.
command -v mipsel-linux-gnu-ld >/dev/null || need+=(binutils-mipsel-linux-gnu)
command -v mipsel-linux-gnu-gcc >/dev/null || need+=(gcc-mipsel-linux-gnu)
for extra in "$@"; do
  case "$extra" in
    fuzz)
      command -v clang++ >/dev/null || need+=(clang)
      ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
      ;;
    bench)
      command -v mipsel-linux-gnu-objdump >/dev/null || need+=(binutils-mipsel-linux-gnu)
      [ -x /usr/bin/time ] || need+=(time)
      ;;
    real-code)  # C sources and the cross C library for the archive of real compiled code
      [ -d /usr/share/gnulib/lib ] || need+=(gnulib)
      [ -f /usr/include/stb/stb_image.h ] || need+=(libstb-dev)
      [ -f /usr/src/newlib/newlib-3.3.0.tar.xz ] || need+=(newlib-source)
      [ -f /usr/mipsel-linux-gnu/include/stdio.h ] || need+=(libc6-dev-mipsel-cross)
      command -v xz >/dev/null || need+=(xz-utils)
      ;;
  esac
done

if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
