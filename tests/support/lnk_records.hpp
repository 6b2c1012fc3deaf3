#pragma once

// Reads an "LNK" object back into plain records for tests that check what a
// builder wrote: sections with their bytes and chunk lengths, patches with
// the offset they stand at in their section (counted from the latest chunk 2
// or chunk 6 of the section) and their expression bytes, and symbols. It
// knows the chunks and expression operators that objects of this processor
// hold (including the linker's ones the listing refuses: chunk 16's
// alignment, ops 12, 22 and 46-62) and throws std::runtime_error at anything
// else. Independent of src/object on purpose, so that the two check each
// other.

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "object_builder.hpp"

namespace tandrel::test::lnk {

struct Section {
    uint16_t number = 0;
    std::string name;
    uint16_t group = 0;
    uint8_t alignment = 0;
    uint32_t size = 0;
    Bytes bytes;                       // uninitialised space reads as 0
    std::vector<uint32_t> chunk_sizes; // the lengths of its chunks 2, in order
    uint32_t space = 0;                // bytes added by chunk 8
};

struct Patch {
    uint16_t section = 0;
    uint32_t offset = 0;  // in the section
    uint8_t type = 0;
    uint16_t raw_offset = 0;  // as written in the chunk
    Bytes expr;
};

struct Symbol {
    uint8_t chunk = 0;        // 12, 14, 18 or 48
    uint16_t id = 0;          // 12, 14, 48
    uint16_t section = 0;     // 12, 18, 48
    uint32_t value = 0;       // offset (12, 18, and 48: where it lands), size for 48 in `size`
    uint32_t size = 0;        // 48
    std::string name;
};

struct Object {
    std::vector<uint8_t> chunk_types;  // every chunk in file order, the end chunk included
    std::map<uint16_t, Section> sections;
    std::vector<Patch> patches;
    std::vector<Symbol> symbols;
    std::vector<std::string> files;
    int cpu = -1;

    const Section* find(const std::string& name) const {
        for (const auto& [number, s] : sections)
            if (s.name == name) return &s;
        return nullptr;
    }
    const Symbol* symbol(const std::string& name) const {
        for (const Symbol& s : symbols)
            if (s.name == name) return &s;
        return nullptr;
    }
};

struct Reader {
    std::span<const uint8_t> file;
    size_t pos = 0;

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("LNK object: " + what + " at 0x" + [&] {
            char text[16];
            std::snprintf(text, sizeof text, "%zX", pos);
            return std::string(text);
        }());
    }
    void need(size_t size) const {
        if (file.size() - pos < size) fail("record cut short");
    }
    uint8_t u8() {
        need(1);
        return file[pos++];
    }
    uint16_t u16() {
        need(2);
        const auto v = static_cast<uint16_t>(file[pos] | (file[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        const uint32_t v = file[pos] | (uint32_t{file[pos + 1]} << 8) | (uint32_t{file[pos + 2]} << 16) |
                           (uint32_t{file[pos + 3]} << 24);
        pos += 4;
        return v;
    }
    std::string name() {
        const uint8_t length = u8();
        need(length);
        std::string text(reinterpret_cast<const char*>(file.data() + pos), length);
        pos += length;
        return text;
    }
    // Skips one expression and returns its bytes.
    Bytes expr(int depth = 0) {
        if (depth > 64) fail("expression nested too deep");
        const size_t start = pos;
        const uint8_t op = u8();
        switch (op) {
            case 0: u32(); break;
            case 2:
            case 4:
            case 12:
            case 22: u16(); break;
            case 44: case 46: case 48: case 50: case 52: case 54: case 56: case 58: case 60: case 62:
                expr(depth + 1);
                expr(depth + 1);
                break;
            default: fail("expression op " + std::to_string(op));
        }
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.begin() + static_cast<std::ptrdiff_t>(pos));
    }
};

inline Object read(std::span<const uint8_t> file) {
    Reader in{file};
    if (in.u32() != 0x024B4E4Cu) in.fail("no LNK version 2 magic");
    Object object;
    Section* current = nullptr;
    uint32_t base = 0;
    auto section = [&](uint16_t number) -> Section& {
        Section& s = object.sections[number];
        s.number = number;
        return s;
    };
    for (;;) {
        const uint8_t type = in.u8();
        object.chunk_types.push_back(type);
        switch (type) {
            case 0: return object;
            case 2: {
                if (current == nullptr) in.fail("bytes before any section switch");
                const uint16_t length = in.u16();
                in.need(length);
                base = current->size;
                current->bytes.resize(current->size);
                current->bytes.insert(current->bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(in.pos),
                                      file.begin() + static_cast<std::ptrdiff_t>(in.pos + length));
                in.pos += length;
                current->size += length;
                current->chunk_sizes.push_back(length);
                break;
            }
            case 6:
                current = &section(in.u16());
                base = current->size;
                break;
            case 8: {
                if (current == nullptr) in.fail("space before any section switch");
                const uint32_t length = in.u32();
                current->size += length;
                current->space += length;
                break;
            }
            case 10: {
                if (current == nullptr) in.fail("patch before any section switch");
                Patch p;
                p.section = current->number;
                p.type = in.u8();
                p.raw_offset = in.u16();
                p.offset = base + p.raw_offset;
                p.expr = in.expr();
                object.patches.push_back(p);
                break;
            }
            case 12: {
                Symbol s{12, in.u16(), in.u16(), in.u32(), 0, {}};
                s.name = in.name();
                object.symbols.push_back(s);
                break;
            }
            case 14: {
                Symbol s{14, in.u16(), 0, 0, 0, {}};
                s.name = in.name();
                object.symbols.push_back(s);
                break;
            }
            case 16: {
                Section& s = section(in.u16());
                s.group = in.u16();
                s.alignment = in.u8();
                s.name = in.name();
                break;
            }
            case 18: {
                Symbol s{18, 0, in.u16(), in.u32(), 0, {}};
                s.name = in.name();
                object.symbols.push_back(s);
                break;
            }
            case 28:
                in.u16();
                object.files.push_back(in.name());
                break;
            case 46: object.cpu = in.u8(); break;
            case 48: {
                Symbol s{48, in.u16(), in.u16(), 0, in.u32(), {}};
                s.name = in.name();
                Section& home = section(s.section);
                s.value = home.size;
                home.size += s.size;
                object.symbols.push_back(s);
                break;
            }
            default: in.fail("chunk type " + std::to_string(type));
        }
    }
}

}  // namespace tandrel::test::lnk
