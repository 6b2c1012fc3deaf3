#pragma once

// The program that library objects are looked for in: the console's
// executable, an ELF executable, or a raw memory image, as the loaded bytes
// at their addresses.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tandrel {

enum class ProgramKind : uint8_t { ConsoleExe, Elf, Raw };

// Loaded bytes at consecutive addresses: a view into the program file.
struct Segment {
    uint32_t address = 0;
    uint64_t file_offset = 0;
    std::span<const uint8_t> bytes;
    uint32_t end() const { return address + static_cast<uint32_t>(bytes.size()); }
};

struct ProgramImage {
    ProgramKind kind = ProgramKind::Raw;
    std::vector<Segment> segments;  // in ascending address, none overlapping
    std::optional<uint32_t> gp;     // the value of gp when the program gives it
    uint32_t entry = 0;

    uint32_t load_address() const { return segments.empty() ? 0 : segments.front().address; }
    uint64_t size() const;  // the bytes loaded
    // The segment holding `count` bytes from `address`, or null.
    const Segment* holding(uint32_t address, uint32_t count) const;
};

const char* kind_name(ProgramKind kind);

// Reads a program held in memory (a view into `file`, which must outlive
// it): with `base`, a raw image loaded there; otherwise the console's
// executable or an ELF executable, by their first bytes. Throws InputError
// for anything else, for a header that claims bytes the file does not
// hold, and for loaded bytes past 4 GB.
ProgramImage read_program(std::span<const uint8_t> file, std::optional<uint32_t> base);

}  // namespace tandrel
