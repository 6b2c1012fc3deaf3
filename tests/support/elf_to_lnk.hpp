#pragma once

// Turns a relocatable ELF32 little-endian MIPS object, as the GNU cross
// compiler writes it (-march=r3000 -mabi=32 -msoft-float -mno-abicalls
// -fno-pic -G8), into an "LNK" object written the way the format's assembler
// writes one, so that real compiled code can be fed to the tools that read
// LNK objects:
//
// - one LNK section per allocated section with bytes or a size, numbered 1..n
//   in the ELF order, named as in ELF, with the ELF alignment (chunk 16);
//   bytes in chunks 2 of at most `max_chunk` bytes, each followed by the
//   patches of its own bytes, whose offsets count from the chunk's start;
//   NOBITS sections as uninitialised space (chunk 8);
// - global definitions as chunk 12, undefined symbols as chunk 14, named
//   local functions and objects as chunk 18, commons as chunk 48 in .sbss
//   (SHN_MIPS_SCOMMON, or at most `gp_size` bytes, as ld -G places them) or
//   .bss, the section made when the object has none;
// - every REL relocation as a patch whose expression holds the whole target:
//   a symbol defined in the object as `sectbase(n) + offset` (or just
//   `sectbase(n)`), an undefined symbol or a common as `symbol(id)` plus or
//   minus the addend. Addends are taken from the bytes as ld takes them: a
//   HI16 together with the next LO16 of the same symbol, LO16 and GPREL16
//   sign-extended, R_MIPS_26 as the field times 4 (sign-extended from 28 bits
//   for a global symbol, as ld does). The relocated bits are written as 0:
//   the value lives in the expression alone.
//
// Anything else (RELA sections, other relocation types, weak or absolute
// symbols, a HI16 without its LO16, a nonzero gp value in .reginfo) throws
// std::runtime_error: such an object is outside what the builder mirrors.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "object_builder.hpp"

namespace tandrel::test {

struct ElfToLnkOptions {
    // The longest chunk 2 (at least 4, at most 0xFFFF). A chunk ends early
    // rather than cut a relocated field in two.
    uint32_t max_chunk = 0x8000;
    // A LO16 that completes a HI16 takes the pair's whole addend, as the
    // assembler writes `%lo(sym+k)` beside `%hi(sym+k)`; otherwise (as ld
    // reads it) its own 16 bits sign-extended. Both give the same low half.
    bool lo_takes_pair_addend = false;
    // An undefined symbol minus n as `op46 #n sym` (the assembler's form);
    // otherwise as `sym + (2^32 - n)`, which the listing can read.
    bool negative_as_sub = true;
    // Commons of at most this many bytes go to .sbss (ld's -G).
    uint32_t gp_size = 8;
};

struct LnkFromElf {
    Bytes object;
    std::vector<std::string> notes;  // what was adjusted, e.g. a clamped alignment
};

LnkFromElf elf_to_lnk(std::span<const uint8_t> elf, const ElfToLnkOptions& options = {});

}  // namespace tandrel::test
