#pragma once

// The library objects to look for: every member of the archives given and
// every single object, read whole, with what matching needs of each
// section precomputed (its bytes, which bits patches write, its functions).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/link_object.hpp"
#include "patches/link_values.hpp"
#include "patches/patch_rules.hpp"
#include "support/files.hpp"

namespace tandrel {

// A run of a code section that a symbol starts: up to the next symbol of
// the section, or over the extent that debug records give.
struct KitFunction {
    std::string name;
    uint32_t start = 0;
    uint32_t end = 0;
};

// A patch's expression worked out once for the object (see
// patches/link_values.hpp), with what the object places itself rewritten as
// section bases: at most two terms that the link places, each with a factor.
struct PreparedPatch {
    uint32_t offset = 0;
    PatchField field = PatchField::Word;
    ValueShape shape = ValueShape::Sum;
    bool usable = false;  // false: an expression matching cannot use (it says nothing either way)
    uint8_t term_count = 0;
    std::array<ScaledTerm, 2> terms{};
    uint32_t constant = 0;
    uint32_t added = 0;
};

struct KitSection {
    std::string name;  // as the object names it, or ".lnk.N" for one without a name
    bool code = false;
    uint32_t size = 0;  // bytes and space, common blocks left out
    uint32_t alignment = 1;
    // Per byte up to the end of its last stored bytes: the object's byte,
    // and the bits of it that say something of the program: 0 where the
    // section holds space and for the bits that patches write. Space after
    // the last stored bytes says nothing and takes no memory.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> fixed;
    uint64_t fixed_bits = 0;
    bool stored = false;  // it holds bytes at all
    std::vector<KitFunction> functions;  // code sections: in offset order
    std::vector<PreparedPatch> patches;  // in offset order

    uint32_t stored_end() const { return static_cast<uint32_t>(bytes.size()); }
};

// Space between an object's stored bytes is held as zeros: at most this
// much in one object, and four times this in the whole kit, so that memory
// stays bounded by the input, which can declare gigabytes in a few bytes.
inline constexpr uint64_t most_object_fill = uint64_t{64} << 20;
inline constexpr uint64_t most_kit_fill = 4 * most_object_fill;

struct KitObject {
    std::string archive;  // the LIBRARY argument it comes from, when that is an archive
    std::string member;   // the member's name, or the file's name
    std::string label;    // ARCHIVE(MEMBER), or the file's name
    uint32_t order = 0;   // its place among all objects, in command-line order
    LinkObject object;
    SymbolTable table;
    std::vector<KitSection> sections;  // one per LinkSection, at the same index
    uint32_t primary = UINT32_MAX;     // the largest code section with bytes, or none

    bool has_code() const { return primary != UINT32_MAX; }
};

struct Kit {
    std::vector<LoadedFile> files;  // the objects' bytes are views into these
    std::vector<KitObject> objects;
    size_t skipped = 0;  // members that could not be read
    uint64_t filled = 0;  // bytes of zeros held for space between stored bytes
};

// Reads every LIBRARY (an archive of version 1 or 2, or one LNK object).
// A file that is neither, or that cannot be read, and a damaged archive,
// throw InputError (the caller names the file). An object or member that
// the object reader refuses (damaged, another processor's, more space
// between its bytes than memory allows) is left out: `warn(PLACE, MESSAGE)`
// says why, PLACE being the file or ARCHIVE(MEMBER), and the kit counts it.
void add_library(Kit& kit, const std::string& path,
                 const std::function<void(std::string_view, std::string_view)>& warn);

// The same for a library already in memory, named `path` in labels and
// messages; `bytes` must outlive the kit.
void add_library_bytes(Kit& kit, const std::string& path, std::span<const uint8_t> bytes,
                       const std::function<void(std::string_view, std::string_view)>& warn);

}  // namespace tandrel
