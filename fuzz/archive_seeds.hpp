#pragma once

// The seed corpus of the archive reader: archives of the seed objects, every
// shape of member header, and damaged files, all written by the project's
// own builders.

#include <string>
#include <utility>
#include <vector>

#include "archive_builder.hpp"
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

    // Damage.
    const Bytes exit_list = ArchiveBuilder::export_list({"exit"});
    seeds.emplace_back("bad_magic", Bytes{'L', 'N', 'K', 2, 0});
    seeds.emplace_back("bad_version", Bytes{'L', 'I', 'B', 2, 'A', 0, 0, 0});
    add("cut_header", ArchiveBuilder{}.name_field("CUT").u32(date));
    add("member_length_0", ArchiveBuilder{}.member_stating("Z", 21, 0, {0}));
    add("member_below_header", ArchiveBuilder{}.member_stating("S", 26, 25, exit_list));
    add("header_below_21", ArchiveBuilder{}.member_stating("H", 20, 21, {0}));
    add("huge_member", ArchiveBuilder{}.member_stating("HUGE", 26, 0xFFFFFFFF, exit_list));
    add("name_past_header", ArchiveBuilder{}.member_stating("L", 24, 30, {9, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0}));
    add("list_without_end", ArchiveBuilder{}.member_stating("N", 25, 25, {4, 'e', 'x', 'i', 't'}));
    add("bytes_after_list", ArchiveBuilder{}.member_stating("X", 23, 23, {0, 7, 7}));
    return seeds;
}

}  // namespace tandrel::fuzz
