/*
 * Puts a made label's name into the writer's buffer, reserving room before formatting.
 */
#include "format/names.hpp"

namespace tandrel {

void put_made_name(Writer& out, std::string_view section_name, uint32_t offset) {
    out.advance_to(put_made_name_at(out.room(made_name_room(section_name)), section_name, offset));
}

}  // namespace tandrel
