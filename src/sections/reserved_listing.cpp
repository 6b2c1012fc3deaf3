/*
 * Supplies a reserved-section listing step that writes nothing and changes nothing.
 */
#include "sections/sections.hpp"

namespace tandrel {

void list_reserved(Program&, Section&, Writer&) {}

}  // namespace tandrel
