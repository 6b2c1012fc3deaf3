#pragma once

// What every reader of object files shares: the magic and names.

#include <cstdint>
#include <string_view>

#include "support/byte_reader.hpp"

namespace tandrel {

inline constexpr uint32_t object_magic = 0x024B4E4C;  // "LNK" and version byte 2

// A name: a length byte, then that many bytes; a zero byte ends the text
// early. The text is seen where it stands in the file; past the end of the
// file it is cut short.
inline std::string_view read_name(ByteReader& reader) {
    const int length = reader.read_u8();
    if (length < 0) return {};
    const auto block = reader.read_block(static_cast<uint32_t>(length));
    size_t end = 0;
    while (end < block.size() && block[end] != 0) ++end;
    return {reinterpret_cast<const char*>(block.data()), end};
}

}  // namespace tandrel
