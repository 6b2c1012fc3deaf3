#pragma once

// The seed corpus of the archive reader: archives of the seed objects, every
// shape of member header, and damaged files, all written by the project's
// own builders.

#include <string>
#include <utility>
#include <vector>

#include "archive_builder.hpp"
#include "damaged_archives.hpp"
#include "corpus_seeds.hpp"

namespace tandrel::fuzz {

using test::ArchiveBuilder;

inline std::vector<std::pair<std::string, Bytes>> seed_archives() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    const auto add = [&](std::string name, const ArchiveBuilder& b) { seeds.emplace_back(std::move(name), b.build()); };
    constexpr uint32_t date = 0x813320AF;  // 1996-05-15 16:09:38

    add("empty", ArchiveBuilder{});
    {
        // Every seed object as a member, with a name and exports of its own.
        ArchiveBuilder b;
        int n = 0;
        for (const auto& [name, object] : seed_objects()) {
            const std::string member = "M" + std::to_string(n++);
            b.member(member, date + uint32_t(n), {name.substr(0, 12), "sym_" + member}, object);
        }
        add("seed_objects", b);
    }
    add("odd_names", ArchiveBuilder{}
                         .member(std::string("AB\0\0 \0", 6), 0, {}, {})
                         .member("\x01\xFF/..\\", 0xFFFFFFFF, {std::string(255, 'x'), "\x7F"}, {1})
                         .member("A B", 0x00000021, {"a", "b", "c"}, {}));
    add("no_exports", ArchiveBuilder{}.member("ONLY", date, {}, ObjectBuilder{}.end().build()));
    {
        // Version 2: the seed objects again; an empty archive; a name longer than version 1 holds.
        test::ArchiveV2Builder b;
        int n = 0;
        for (const auto& [name, object] : seed_objects())
            b.member("V" + std::to_string(n++), date, {name.substr(0, 12)}, object);
        seeds.emplace_back("v2_seed_objects", b.build());
        seeds.emplace_back("v2_empty", test::ArchiveV2Builder{}.build());
        seeds.emplace_back("v2_long_name",
                           test::ArchiveV2Builder{}.member("LONGER_THAN_EIGHT", 0xFFFFFFFF, {"x", "y"}, {7}).build());
    }

    // Every kind of damage the reader must refuse.
    int damage = 0;
    for (const test::DamagedArchive& damaged : test::damaged_archives())
        seeds.emplace_back("damaged_" + std::to_string(++damage), damaged.file);
    return seeds;
}

}  // namespace tandrel::fuzz
