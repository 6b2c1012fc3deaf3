#pragma once

// The commands of tandrel-lib. Each returns the program's exit status
// (0 or 1) and reports every error it meets on the console.

#include "librarian/options.hpp"
#include "support/console.hpp"

namespace tandrel {

int list_command(const Invocation& invocation, Console& console);
int find_command(const Invocation& invocation, Console& console);
int extract_command(const Invocation& invocation, Console& console);
int disasm_command(const Invocation& invocation, Console& console);
int create_command(const Invocation& invocation, Console& console);

}  // namespace tandrel
