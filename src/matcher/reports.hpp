#pragma once

// What tandrel-match writes, in each format: every line comes from one
// function here.

#include "match/kit.hpp"
#include "match/match.hpp"
#include "match/program.hpp"
#include "support/writer.hpp"

namespace tandrel {

struct Report {
    const ProgramImage& program;
    const Kit& kit;
    const MatchResult& result;
};

// One line per match in address order ("0x80012340 0x1A0 KIT.LIB(MEMBER)
// .text whole"), then the near misses, conflicts and overlaps, a line each.
void write_text(const Report& report, Writer& out);
// Everything as one JSON document.
void write_json(const Report& report, Writer& out);
// The symbol list as a splitter's symbol file: "name = 0x80012345; //
// type:func size:0x40".
void write_splat(const Report& report, Writer& out);
// The placed sections of whole matches in file-offset order as a splitter's
// segment list: "- [0x1A2B0, lib, LIBNAME, MEMBER, .text]".
void write_segments(const Report& report, Writer& out);
// The symbol list as linker-script assignments: "name = 0x80012345;".
void write_ld(const Report& report, Writer& out);

}  // namespace tandrel
