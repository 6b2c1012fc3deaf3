#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tandrel {

// A text of at most 8 characters kept zero-padded, so that the writer copies
// it in one 8-byte move and then counts `length` of it. Register names are
// and mnemonics are kept this way: nearly every instruction line has a
// mnemonic and two or three registers.
struct PackedText {
    std::array<char, 8> bytes{};
    uint8_t length = 0;

    constexpr PackedText() = default;
    template <size_t N>
    constexpr PackedText(const char (&text)[N]) : PackedText(std::string_view(text, N - 1)) {
        static_assert(N - 1 <= 8, "a packed text holds at most 8 characters");
    }
    constexpr explicit PackedText(std::string_view text) : length(static_cast<uint8_t>(text.size())) {
        if (text.size() > bytes.size()) throw "a packed text holds at most 8 characters";
        for (size_t i = 0; i < text.size(); ++i) bytes[i] = text[i];
    }
    constexpr bool empty() const { return length == 0; }
    constexpr std::string_view view() const { return {bytes.data(), length}; }
};

}  // namespace tandrel
