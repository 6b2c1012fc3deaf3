#pragma once

#include <functional>
#include <string>

#include "format/names.hpp"
#include "listing/document.hpp"
#include "object/object_reader.hpp"
#include "support/error.hpp"
#include "object_builder.hpp"
#include "scratch.hpp"

namespace tandrel::test {

// Runs a listing into memory: what it writes, and the error it ends with,
// as the command line shows them.
inline RunResult run_listing(const std::function<void(Writer&)>& list) {
    RunResult result;
    Writer writer = Writer::to_string(result.out);
    try {
        list(writer);
        writer.flush();
    } catch (const InputError& error) {
        writer.flush();
        result.err = "*ERROR* : " + error.message + "\n";
        result.status = 1;
    }
    return result;
}

// Runs the listing on an object file in memory, as the command line does
// (large code sections split between two threads `chunk_words` at a time).
inline RunResult run_object(const Bytes& file, uint32_t chunk_words = default_chunk_words) {
    return run_listing([&](Writer& out) { list_object(file, out, chunk_words); });
}

// A program and the file it was read from, which it keeps referring to.
struct LoadedProgram {
    Bytes file;
    Program program;
};

inline LoadedProgram read_program(Bytes file) {
    LoadedProgram loaded{std::move(file), {}};
    read_object(loaded.program, loaded.file);
    return loaded;
}

// A symbol's name as the listing writes it.
inline std::string name_text(const Program& program, const Symbol& symbol) {
    std::string text;
    Writer out = Writer::to_string(text);
    put_name(out, program, symbol);
    out.flush();
    return text;
}

inline constexpr const char* prologue = "\tOPT\tc+,at-,m-\n\n\txref\t__SN_GP_BASE\n\n";
inline constexpr const char* assume = "\tASSUME\tgp:__SN_GP_BASE,.sdata,.sbss\n\n";

}  // namespace tandrel::test
