/*
 * Turns the bytes of a program file into segments of loaded bytes at their addresses, with the
 * entry point and, when the file gives it, gp. A given base makes the file a raw image; otherwise
 * its first bytes choose between two header readers. Both check each size and offset against the
 * file before reading through it, because the little readers of 16 and 32 bits check nothing
 * themselves. Segments are views into the file, not copies, and looking up an address later walks
 * through them.
 */
#include "match/program.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "support/byte_reader.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

constexpr size_t exe_header_size = 2048;
constexpr std::string_view exe_magic = "PS-X EXE";

// The %llX formats need exactly this type, while uint64_t is unsigned long on some platforms.
unsigned long long ull(uint64_t value) { return value; }

// Puts the value together byte by byte, lowest first, so neither the host's byte order nor
// alignment matters. The caller must have made sure that all four bytes are in the file.
uint32_t u32_at(std::span<const uint8_t> file, uint64_t at) {
    return file[at] | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 | uint32_t{file[at + 3]} << 24;
}
uint16_t u16_at(std::span<const uint8_t> file, uint64_t at) {
    return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// The room left is computed in 64 bits, so a range may end exactly at 4 GB: at 0x80000000,
// 0x80000000 bytes fit and one more does not.
void check_fits(uint32_t address, uint64_t count) {
    if (count > uint64_t{UINT32_MAX} + 1 - address)
        report_error("bytes loaded at 0x%08X run past the end of the address space", address);
}

ProgramImage read_console_exe(std::span<const uint8_t> file) {
    if (file.size() < exe_header_size)
        report_error("the file ends at 0x%llX inside the executable's 2,048-byte header", ull(file.size()));
    ProgramImage program;
    program.kind = ProgramKind::ConsoleExe;
    program.entry = u32_at(file, 0x10);
    const uint32_t gp = u32_at(file, 0x14);
    // A zero in the header is taken as no gp given, not as a gp of 0.
    if (gp != 0) program.gp = gp;
    const uint32_t address = u32_at(file, 0x18);
    const uint32_t size = u32_at(file, 0x1C);
    // The subtraction cannot wrap, since the file is known to hold the whole header. Bytes beyond
    // the claimed size are allowed and ignored.
    if (size > file.size() - exe_header_size)
        report_error("the header claims 0x%X bytes after it, and the file holds 0x%llX", size,
                     ull(file.size() - exe_header_size));
    check_fits(address, size);
    if (size > 0) program.segments.push_back({address, exe_header_size, file.subspan(exe_header_size, size)});
    return program;
}

// A table of `count` entries of `size` bytes at `offset`, all inside the file.
void check_table(std::span<const uint8_t> file, uint64_t offset, uint64_t count, uint64_t size, const char* what) {
    // The offset is tested first so that the subtraction cannot go below zero. Counts here come
    // from fields of at most 32 bits and entries are at most 40 bytes, so the product fits in 64
    // bits.
    if (offset > file.size() || count * size > file.size() - offset)
        report_error("the ELF %s (0x%llX entries at 0x%llX) lies past the end of the file", what, ull(count),
                     ull(offset));
}

// The value of the symbol `_gp`, when the file's symbol table has it.
std::optional<uint32_t> elf_gp(std::span<const uint8_t> file, uint32_t shoff, uint16_t shnum) {
    // Relies on read_elf having checked that the section header table lies inside the file.
    for (uint16_t i = 0; i < shnum; ++i) {
        const uint64_t header = shoff + uint64_t{i} * 40;
        if (u32_at(file, header + 4) != 2) continue;  // SHT_SYMTAB
        const uint32_t offset = u32_at(file, header + 16);
        const uint32_t size = u32_at(file, header + 20);
        const uint32_t link = u32_at(file, header + 24);
        // Without this test the string table's header could be read from beyond the section
        // headers.
        if (link >= shnum) report_error("the ELF symbol table links to section %u, which does not exist", link);
        check_table(file, offset, size / 16, 16, "symbol table");
        const uint64_t strings_header = shoff + uint64_t{link} * 40;
        const uint32_t strings = u32_at(file, strings_header + 16);
        const uint32_t strings_size = u32_at(file, strings_header + 20);
        check_table(file, strings, strings_size, 1, "string table");
        for (uint32_t s = 0; s < size / 16; ++s) {
            const uint64_t entry = offset + uint64_t{s} * 16;
            const uint32_t name = u32_at(file, entry);
            // A name outside the string table only rules out this symbol; it does not fail the
            // file.
            if (name >= strings_size) continue;
            const auto* text = reinterpret_cast<const char*>(file.data() + strings + name);
            // The last name may lack its terminating zero, so the search for it stops at the end
            // of the table.
            const size_t room = strings_size - name;
            if (std::string_view(text, strnlen(text, room)) == "_gp") return u32_at(file, entry + 4);
        }
    }
    return std::nullopt;
}

ProgramImage read_elf(std::span<const uint8_t> file) {
    if (file.size() < 52) report_error("the file ends at 0x%llX inside the ELF header", ull(file.size()));
    // This comes before any wider field is read, because u16_at and u32_at assume little-endian
    // data.
    if (file[4] != 1 || file[5] != 1)
        report_error("an ELF file, but not of 32 bits and little-endian (class %u, data %u)", unsigned{file[4]},
                     unsigned{file[5]});
    if (u16_at(file, 18) != 8) report_error("an ELF file for machine %u, not for MIPS", unsigned{u16_at(file, 18)});
    ProgramImage program;
    program.kind = ProgramKind::Elf;
    program.entry = u32_at(file, 24);
    const uint32_t phoff = u32_at(file, 28);
    const uint32_t shoff = u32_at(file, 32);
    const uint16_t phentsize = u16_at(file, 42);
    const uint16_t phnum = u16_at(file, 44);
    const uint16_t shentsize = u16_at(file, 46);
    const uint16_t shnum = u16_at(file, 48);
    if (phnum == 0) report_error("an ELF file without program headers: not an executable");
    if (phentsize != 32) report_error("ELF program headers of %u bytes", unsigned{phentsize});
    check_table(file, phoff, phnum, 32, "program headers");
    for (uint16_t i = 0; i < phnum; ++i) {
        const uint64_t header = phoff + uint64_t{i} * 32;
        if (u32_at(file, header) != 1) continue;  // PT_LOAD
        const uint32_t offset = u32_at(file, header + 4);
        const uint32_t address = u32_at(file, header + 8);
        const uint32_t filesz = u32_at(file, header + 16);
        // Only bytes stored in the file are loaded, so the zero-filled tail of a segment is not
        // part of the image. A segment with nothing stored is skipped before its offset is even
        // checked.
        if (filesz == 0) continue;
        if (offset > file.size() || filesz > file.size() - offset)
            report_error("ELF segment %u (0x%X bytes at 0x%X) lies past the end of the file", unsigned{i}, filesz,
                         offset);
        check_fits(address, filesz);
        program.segments.push_back({address, offset, file.subspan(offset, filesz)});
    }
    // Section headers are optional in an executable; without them gp simply stays unset.
    if (shnum > 0) {
        if (shentsize != 40) report_error("ELF section headers of %u bytes", unsigned{shentsize});
        check_table(file, shoff, shnum, 40, "section headers");
        program.gp = elf_gp(file, shoff, shnum);
    }
    // The overlap check below compares neighbours only, and load_address takes the first segment,
    // so both depend on this order. Segments may touch: after one ending at 0x1800, the next may
    // start at 0x1800 but not at 0x17FC.
    std::sort(program.segments.begin(), program.segments.end(),
              [](const Segment& a, const Segment& b) { return a.address < b.address; });
    for (size_t i = 1; i < program.segments.size(); ++i)
        if (program.segments[i].address < program.segments[i - 1].end())
            report_error("ELF segments overlap at 0x%08X", program.segments[i].address);
    if (program.segments.empty()) report_error("an ELF file that loads no bytes");
    return program;
}

}  // namespace

uint64_t ProgramImage::size() const {
    // Gaps between segments are not counted.
    uint64_t total = 0;
    for (const Segment& s : segments) total += s.bytes.size();
    return total;
}

const Segment* ProgramImage::holding(uint32_t address, uint32_t count) const {
    // Comparing by subtraction avoids address + count, which could wrap past 4 GB. In a segment of
    // 0x100 bytes at 0x80010000, 8 bytes from 0x800100F8 are held and 12 are not. A range running
    // across two adjoining segments gives null, and a count of 0 is accepted even right at a
    // segment's end.
    for (const Segment& s : segments)
        if (address >= s.address && address - s.address <= s.bytes.size() && s.bytes.size() - (address - s.address) >= count)
            return &s;
    return nullptr;
}

const char* kind_name(ProgramKind kind) {
    switch (kind) {
        case ProgramKind::ConsoleExe: return "exe";
        case ProgramKind::Elf: return "elf";
        case ProgramKind::Raw: return "raw";
    }
    return "raw";
}

ProgramImage read_program(std::span<const uint8_t> file, std::optional<uint32_t> base) {
    // A base overrides the file's first bytes, so even an executable is then loaded as it stands,
    // header included. An empty file gives an image without segments.
    if (base) {
        ProgramImage program;
        program.kind = ProgramKind::Raw;
        check_fits(*base, file.size());
        if (!file.empty()) program.segments.push_back({*base, 0, file});
        program.entry = *base;
        return program;
    }
    if (starts_with(file, exe_magic)) return read_console_exe(file);
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the \x7F escape.
    if (starts_with(file, "\x7F" "ELF")) return read_elf(file);
    report_error("not a program: neither the console's executable (\"PS-X EXE\") nor an ELF file; a raw memory "
                 "image needs --base ADDRESS");
}

}  // namespace tandrel
