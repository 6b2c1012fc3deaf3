#pragma once

#include "model/model.hpp"
#include "support/writer.hpp"

namespace tandrel {

// What the decoders and renderers of one code section work with.
struct CodeContext {
    Program& program;
    Section& section;  // the section being listed
    Writer& out;
    // The section's labels by offset while it is listed (null otherwise):
    // branch targets are found through it.
    const KeyDirectory* labels = nullptr;
};

}  // namespace tandrel
