#pragma once

#include "model/model.hpp"
#include "support/writer.hpp"

namespace tandrel {

// Writes one section once: the XREF list for section 0, otherwise the
// SECTION header and the listing its name selects.
void emit_section(Program& program, Section& section, Writer& out);

// The bodies of code, initialised-data and reserved-space sections.
void list_code(Program& program, Section& section, Writer& out);
void list_data(Program& program, Section& section, Writer& out);
void list_reserved(Program& program, Section& section, Writer& out);

}  // namespace tandrel
