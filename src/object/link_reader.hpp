#pragma once

#include <cstdint>
#include <span>

#include "model/link_object.hpp"

namespace tandrel {

// Reads every chunk, patch type and expression operator that objects of
// this processor hold, debug records included (what a linker does not need
// of them is dropped). Anything else, and any file cut short, throws
// InputError with a message that names the offset in the file. The object
// keeps views into `file`, which must outlive it.
LinkObject read_link_object(std::span<const uint8_t> file);

}  // namespace tandrel
