#pragma once

// One LNK object as one ELF32 little-endian MIPS relocatable object that GNU
// ld links to exactly the bytes the object's patches write.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tandrel {

enum class CommonsAs : uint8_t {
    Common,  // ELF common symbols with their size, as the format's linker treats them
    Bss,     // definitions in their section, where the listing places them
};

struct ElfOptions {
    CommonsAs commons = CommonsAs::Common;
    bool weak_externals = false;  // undefined symbols as weak
};

// Space between stored bytes becomes zero bytes in the ELF file: at most
// this much in one run (an object, or all members of an archive), so that
// memory stays bounded by the input, which can declare gigabytes of space in
// a few bytes.
inline constexpr uint64_t most_zero_fill = uint64_t{64} << 20;

struct ElfObject {
    std::vector<uint8_t> bytes;
    uint64_t zero_fill = 0;  // bytes of zeros made for space between stored bytes
    // The names of the object's global definitions (commons included), in
    // symbol-table order: what an archive's symbol index lists for it.
    std::vector<std::string> defined_globals;
};

// Throws InputError, with a message that does not name the file, when the
// object cannot be read or holds something ELF cannot express.
ElfObject convert_object(std::span<const uint8_t> file, const ElfOptions& options);

}  // namespace tandrel
