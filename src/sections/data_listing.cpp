/*
 * Supplies a data listing step that writes nothing and changes nothing.
 */
#include "sections/sections.hpp"

namespace tandrel {

void list_data(Program&, Section&, Writer&) {}

}  // namespace tandrel
