// The output writer: numbers as printf writes them, text in the order written.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/writer.hpp"

namespace tandrel {
namespace {

TEST(Writer, HexAndDecimalAsPrintfWritesThem) {
    // Every digit count in use, both alphabets, values of every length.
    std::vector<uint32_t> values = {0, 1, 9, 10, 15, 16, 0xFF, 0x100, 0xABCDE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    uint32_t state = 7;
    for (int i = 0; i < 2000; ++i) {
        state = state * 1664525u + 1013904223u;
        values.push_back(state >> (i % 32));
    }
    for (const uint32_t value : values) {
        std::string text;
        Writer out = Writer::to_string(text);
        char expected[128];
        std::snprintf(expected, sizeof expected, "%X|%02X|%04X|%07X|%08X|%x|%d|%d", value, value, value, value, value,
                      value, static_cast<int32_t>(value), static_cast<int>(value & 0xFFFF) - 0x8000);
        for (const int digits : {1, 2, 4, 7, 8}) {
            out.put_hex(value, digits);
            out.put('|');
        }
        char* at = out.room(8);
        out.advance_to(at + Writer::format_hex(at, value, 1, Writer::Case::Lower));
        out.put('|');
        out.put_dec(static_cast<int32_t>(value));
        out.put('|');
        out.put_dec(static_cast<int>(value & 0xFFFF) - 0x8000);
        out.flush();
        EXPECT_EQ(text, expected);
    }
}

TEST(Writer, DecimalOfEveryLengthAsPrintfWritesIt) {
    std::vector<int64_t> values = {INT64_MIN, INT64_MAX, INT64_MIN + 1};
    for (int64_t power = 1; power <= INT64_MAX / 10; power *= 10)
        for (const int64_t value : {power - 1, power, power + 1, 5 * power})
            for (const int64_t sign : {1, -1}) values.push_back(sign * value);
    for (const int64_t value : values) {
        std::string text;
        Writer out = Writer::to_string(text);
        out.put_dec(value);
        out.flush();
        EXPECT_EQ(text, std::to_string(value));
    }
}

TEST(Writer, MadeTextKeepsItsPlaceWhetherCopiedOrHandedOn) {
    // Small blocks are copied into the buffer, large ones handed on after
    // what is buffered: either way the bytes come out in the order written.
    std::string text;
    Writer out = Writer::to_string(text, 64);
    std::string expected;
    for (const size_t length : {0, 1, 7, 8, 9, 63, 64, 65, 200}) {
        const std::string block(length, static_cast<char>('a' + length % 26));
        out.put('<');
        out.put_made(block);
        out.put('>');
        expected += "<" + block + ">";
    }
    out.flush();
    EXPECT_EQ(text, expected);
}

TEST(Writer, MemoryTakesWhatAStringTakesAndHandsItOn) {
    // Past several flushes of a small buffer, twice over: the second time
    // after the first was handed on, which leaves the writer empty.
    std::string text;
    PodVector<char> memory;
    Writer to_text = Writer::to_string(text, 64);
    Writer to_memory = Writer::to_memory(memory, 64);
    std::string handed_text;
    std::string handed_memory;
    Writer out_text = Writer::to_string(handed_text);
    Writer out_memory = Writer::to_string(handed_memory);
    std::string expected;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 500; ++i) {
            for (Writer* w : {&to_text, &to_memory}) {
                w->put("line ");
                w->put_dec(round * 1000 + i);
                w->put('\n');
            }
            expected += "line " + std::to_string(round * 1000 + i) + "\n";
        }
        EXPECT_EQ(std::string(memory.data(), memory.size()), text);
        to_text.hand_to(out_text);
        to_memory.hand_to(out_memory);
        EXPECT_TRUE(memory.empty());
    }
    out_text.flush();
    out_memory.flush();
    EXPECT_EQ(handed_text, expected);
    EXPECT_EQ(handed_memory, expected);
}

TEST(Writer, RoomLargerThanTheBufferGrowsIt) {
    // A chunk's writer may be small; a long name still gets its room.
    std::string text;
    Writer out = Writer::to_string(text, 16);
    out.put("head");
    const std::string name(300, 'n');
    char* at = out.room(name.size() + 1);
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = ';';
    out.advance_to(at + name.size() + 1);
    out.put_hex(0xABC, 1);
    out.flush();
    EXPECT_EQ(text, "head" + name + ";ABC");
}

}  // namespace
}  // namespace tandrel
