#pragma once

#include "input/model.hpp"
#include "input/writer.hpp"

namespace tandrel {

// What the decoders and renderers of one code section work with.
struct CodeContext {
    Program& program;
    Section& section;  // the section being listed
    Writer& out;
    // The section's labels by offset while it is listed (null otherwise), and
    // where the listing stands in them: branch targets are searched from there.
    const IndexEntries* labels = nullptr;
    size_t label_hint = 0;
};

}  // namespace tandrel
