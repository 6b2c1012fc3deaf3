#pragma once

// Running tandrel-elf in tests: in this process through run_converter, or as
// the real program through run_shell (scratch.hpp); and the GNU cross tools,
// which a case that needs them looks up first and skips without.

#include <optional>
#include <string>
#include <vector>

#include "converter/converter.hpp"
#include "cross_tools.hpp"
#include "elf/convert.hpp"
#include "object_builder.hpp"
#include "scratch.hpp"
#include "support/error.hpp"

namespace tandrel::test {

inline RunResult run_elf(const std::vector<std::string>& words) { return run_in_process(run_converter, words); }

// What convert_object makes of `object`, or the message it refuses it with.
struct Conversion {
    std::optional<ElfObject> elf;
    std::string message;
};
inline Conversion convert(const Bytes& object, const ElfOptions& options = {}) {
    try {
        return {convert_object(object, options), ""};
    } catch (const InputError& error) {
        return {std::nullopt, error.message};
    }
}

// The GNU tools for little-endian MIPS a case needs, by their full paths, or
// the names of those that are missing.
struct GnuTools {
    std::vector<std::string> paths;
    std::string missing;
};
inline GnuTools find_gnu_tools(const std::vector<std::string>& names) {
    GnuTools tools;
    for (const std::string& name : names) {
        const auto path = find_on_path("mipsel-linux-gnu-" + name);
        tools.paths.push_back(path.value_or(""));
        if (!path) tools.missing += (tools.missing.empty() ? "mipsel-linux-gnu-" : ", mipsel-linux-gnu-") + name;
    }
    return tools;
}

}  // namespace tandrel::test

// Skips the case, with one line that says why, unless every GNU tool named
// is on PATH; `tools` then holds their paths in the order named.
#define REQUIRE_GNU_TOOLS(tools, ...)                                                                    \
    const ::tandrel::test::GnuTools tools = ::tandrel::test::find_gnu_tools({__VA_ARGS__});             \
    if (!tools.missing.empty()) GTEST_SKIP() << tools.missing << " not found (binutils-mipsel-linux-gnu)"
