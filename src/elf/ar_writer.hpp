#pragma once

// GNU ar archives as `ar rcsD` writes them: a symbol index that ld reads to
// pull members, names longer than 15 bytes in the "//" table, and every date,
// owner and group 0 and mode 644, so the same members give the same bytes.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/writer.hpp"

namespace tandrel {

struct ArMember {
    std::string name;                  // the file name, e.g. "DEMO.o"
    std::span<const uint8_t> bytes;
    std::vector<std::string> symbols;  // what the symbol index lists for it
};

// Writes the archive of the members, in their order. The symbol index stands
// first whenever there is a member, empty when no member lists a symbol, as
// the ar program writes it for an archive of objects; an archive of no
// members is the bare "!<arch>\n". Throws InputError, before anything is
// written, for a name that is empty or holds "/", a line end or NUL, for a
// symbol that is empty or holds NUL, and for an archive whose members would
// start 4 GiB or more into it.
void write_gnu_ar(std::span<const ArMember> members, Writer& out);

}  // namespace tandrel
