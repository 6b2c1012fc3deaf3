#pragma once

// The parts of ELF32 (little-endian, MIPS) that relocatable objects use.

#include <cstdint>

namespace tandrel::elf {

inline constexpr uint16_t et_rel = 1;
inline constexpr uint16_t em_mips = 8;
// EF_MIPS_NOREORDER | EF_MIPS_ABI_O32, architecture MIPS I: what links with
// the cross compiler's -march=r3000 objects without a warning.
inline constexpr uint32_t header_flags = 0x1001;

inline constexpr uint32_t header_size = 52;
inline constexpr uint32_t section_header_size = 40;
inline constexpr uint32_t symbol_size = 16;
inline constexpr uint32_t rel_size = 8;
inline constexpr uint32_t rela_size = 12;

// Section types and flags.
inline constexpr uint32_t sht_progbits = 1;
inline constexpr uint32_t sht_symtab = 2;
inline constexpr uint32_t sht_strtab = 3;
inline constexpr uint32_t sht_rela = 4;
inline constexpr uint32_t sht_nobits = 8;
inline constexpr uint32_t sht_rel = 9;
inline constexpr uint32_t sht_mips_reginfo = 0x70000006;
inline constexpr uint32_t reginfo_size = 24;  // register masks and the gp value
inline constexpr uint32_t shf_write = 0x1;
inline constexpr uint32_t shf_alloc = 0x2;
inline constexpr uint32_t shf_execinstr = 0x4;
inline constexpr uint32_t shf_info_link = 0x40;
inline constexpr uint32_t shf_mips_gprel = 0x10000000;

// Special section indexes of symbols.
inline constexpr uint16_t shn_undef = 0;
inline constexpr uint16_t shn_abs = 0xFFF1;
inline constexpr uint16_t shn_common = 0xFFF2;
inline constexpr uint16_t shn_mips_scommon = 0xFF03;  // a common block placed in small data

// Symbol binding and type.
inline constexpr uint8_t stb_local = 0;
inline constexpr uint8_t stb_global = 1;
inline constexpr uint8_t stb_weak = 2;
inline constexpr uint8_t stt_notype = 0;
inline constexpr uint8_t stt_object = 1;
inline constexpr uint8_t stt_func = 2;
inline constexpr uint8_t stt_section = 3;
inline constexpr uint8_t stt_file = 4;
constexpr uint8_t symbol_info(uint8_t binding, uint8_t type) { return static_cast<uint8_t>(binding << 4 | type); }

// Relocation types.
inline constexpr uint8_t r_mips_32 = 2;
inline constexpr uint8_t r_mips_26 = 4;
inline constexpr uint8_t r_mips_hi16 = 5;
inline constexpr uint8_t r_mips_lo16 = 6;
inline constexpr uint8_t r_mips_gprel16 = 7;

}  // namespace tandrel::elf
