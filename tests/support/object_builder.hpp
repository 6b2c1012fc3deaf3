#pragma once

// Writes "LNK" version 2 object files for tests, examples, the fuzz corpus
// and benchmarks, so that a case states its input in a few readable lines.

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::test {

using Bytes = std::vector<uint8_t>;

// Patch types of chunk 10.
inline constexpr uint8_t patch_plain = 16;
inline constexpr uint8_t patch_plain_alt = 74;
inline constexpr uint8_t patch_jump = 74;  // the 26-bit target field of j and jal
inline constexpr uint8_t patch_hi = 82;
inline constexpr uint8_t patch_lo = 84;
inline constexpr uint8_t patch_gprel = 100;
inline constexpr uint8_t patch_lo_as_is = 30;    // the low half of the value as written
inline constexpr uint8_t patch_hi_no_carry = 26; // the low half of a value already shifted

// Encoded expressions.
namespace ex {
inline Bytes constant(uint32_t value) {
    return {0, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}
inline Bytes symbol(uint16_t id) { return {2, uint8_t(id), uint8_t(id >> 8)}; }
inline Bytes sectbase(uint16_t number) { return {4, uint8_t(number), uint8_t(number >> 8)}; }
// left + right. The file holds the right operand first.
// Section start and end of the whole linked section (ops 12 and 22).
inline Bytes sectstart(uint16_t number) { return {12, uint8_t(number), uint8_t(number >> 8)}; }
inline Bytes sectend(uint16_t number) { return {22, uint8_t(number), uint8_t(number >> 8)}; }
// left OP right for any binary op. The file holds the right operand first.
inline Bytes binary(uint8_t op, const Bytes& left, const Bytes& right) {
    Bytes out;
    out.reserve(1 + left.size() + right.size());
    out.push_back(op);
    for (const uint8_t b : right) out.push_back(b);
    for (const uint8_t b : left) out.push_back(b);
    return out;
}
inline Bytes add(const Bytes& left, const Bytes& right) { return binary(44, left, right); }
inline Bytes sub(const Bytes& left, const Bytes& right) { return binary(46, left, right); }
inline Bytes mul(const Bytes& left, const Bytes& right) { return binary(48, left, right); }
inline Bytes div(const Bytes& left, const Bytes& right) { return binary(50, left, right); }
inline Bytes and_(const Bytes& left, const Bytes& right) { return binary(52, left, right); }
inline Bytes or_(const Bytes& left, const Bytes& right) { return binary(54, left, right); }
inline Bytes xor_(const Bytes& left, const Bytes& right) { return binary(56, left, right); }
inline Bytes shl(const Bytes& left, const Bytes& right) { return binary(58, left, right); }
inline Bytes shr(const Bytes& left, const Bytes& right) { return binary(60, left, right); }
inline Bytes rem(const Bytes& left, const Bytes& right) { return binary(62, left, right); }
}  // namespace ex

struct ObjectBuilder {
    static constexpr uint8_t magic[] = {0x4C, 0x4E, 0x4B, 0x02};
    Bytes out{std::begin(magic), std::end(magic)};

    ObjectBuilder& raw(std::initializer_list<uint8_t> bytes) {
        out.insert(out.end(), bytes);
        return *this;
    }
    ObjectBuilder& raw(const Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ObjectBuilder& u8(uint8_t v) { return raw({v}); }
    ObjectBuilder& u16(uint16_t v) { return raw({uint8_t(v), uint8_t(v >> 8)}); }
    ObjectBuilder& u32(uint32_t v) { return raw({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    ObjectBuilder& name(std::string_view text) {
        u8(uint8_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return *this;
    }

    // chunk 2: bytes appended to the current section
    ObjectBuilder& bytes(const Bytes& data) {
        u8(2).u16(uint16_t(data.size()));
        return raw(data);
    }
    // chunk 2 holding little-endian words
    ObjectBuilder& words(const std::vector<uint32_t>& data) {
        Bytes b;
        for (uint32_t w : data) b.insert(b.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
        return bytes(b);
    }
    ObjectBuilder& section(uint16_t number) { return u8(6).u16(number); }          // chunk 6
    ObjectBuilder& space(uint32_t length) { return u8(8).u32(length); }           // chunk 8
    ObjectBuilder& patch(uint8_t type, uint16_t offset, const Bytes& expr) {      // chunk 10
        u8(10).u8(type).u16(offset);
        return raw(expr);
    }
    ObjectBuilder& exported(uint16_t id, uint16_t section_number, uint32_t offset, std::string_view text) {
        return u8(12).u16(id).u16(section_number).u32(offset).name(text);        // chunk 12
    }
    ObjectBuilder& external(uint16_t id, std::string_view text) { return u8(14).u16(id).name(text); }  // chunk 14
    ObjectBuilder& section_name(uint16_t number, std::string_view text, uint8_t first = 0, uint16_t second = 0) {
        return u8(16).u16(number).u8(first).u16(second).name(text);             // chunk 16
    }
    ObjectBuilder& local(uint16_t section_number, uint32_t offset, std::string_view text) {
        return u8(18).u16(section_number).u32(offset).name(text);                // chunk 18
    }
    ObjectBuilder& skipped(uint16_t value, std::string_view text) { return u8(28).u16(value).name(text); }  // chunk 28
    ObjectBuilder& cpu(uint8_t type = 7) { return u8(46).u8(type); }              // chunk 46
    ObjectBuilder& reserved(uint16_t id, uint16_t section_number, uint32_t size, std::string_view text) {
        return u8(48).u16(id).u16(section_number).u32(size).name(text);          // chunk 48
    }
    ObjectBuilder& file_name(uint16_t number, std::string_view text) { return u8(28).u16(number).name(text); }  // chunk 28
    // chunk 16 as a linker reads it: u16 group, u8 alignment in bytes
    ObjectBuilder& section_def(uint16_t number, std::string_view text, uint16_t group, uint8_t alignment) {
        return u8(16).u16(number).u16(group).u8(alignment).name(text);
    }
    // chunk 74: function start (debug)
    ObjectBuilder& function_start(uint16_t section_number, uint32_t offset, std::string_view text, uint16_t file = 1,
                                  uint32_t line = 1) {
        return u8(74).u16(section_number).u32(offset).u16(file).u32(line).u16(29).u32(0).u16(31).u32(0).u32(0).name(
            text);
    }
    // chunk 76: function end (debug)
    ObjectBuilder& function_end(uint16_t section_number, uint32_t offset, uint32_t line = 2) {
        return u8(76).u16(section_number).u32(offset).u32(line);
    }
    ObjectBuilder& end() { return u8(0); }

    // Names section `number` and makes it the current one.
    ObjectBuilder& open_section(uint16_t number, std::string_view text) { return section_name(number, text).section(number); }

    Bytes build() const { return out; }
};

}  // namespace tandrel::test
