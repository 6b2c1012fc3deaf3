#pragma once

// Placing one object's section at an address of the program: its fixed
// bits compared with the program's, then its patches read backwards. Each
// patch's field, read from the program, says something of the addresses
// its expression uses: all 32 bits (a word, a jump inside the region of
// its place, a gp-relative offset once gp is known), the low 16 bits, or
// the 64 KB that a high half leaves open, which a low half of the same
// address then completes. A place matches when one address for each
// section and symbol agrees with every patch.

#include <cstdint>
#include <optional>
#include <vector>

#include "match/kit.hpp"
#include "match/program.hpp"

namespace tandrel {

// What is known of one address.
struct Knowledge {
    bool full = false;
    uint32_t value = 0;
    bool low_known = false;
    uint16_t low = 0;
    // An arc of the 2^32 addresses that holds it (from high halves): from
    // `arc_start`, `arc_length` values on, wrapping round.
    bool arc_known = false;
    uint32_t arc_start = 0;
    uint32_t arc_length = 0;

    // Each returns false, and leaves what is known as it was, when the new
    // fact contradicts it.
    bool learn_full(uint32_t v);
    bool learn_low(uint16_t l);
    bool learn_arc(uint32_t start, uint32_t length);
};

// What one placement knows of the addresses its object's patches use:
// the object's sections, the symbols that the link places (by index in
// the object's symbols), and the starts and ends of whole linked sections.
struct Bindings {
    std::vector<Knowledge> bases;
    std::vector<Knowledge> symbols;
    std::vector<Knowledge> starts;
    std::vector<Knowledge> ends;

    explicit Bindings(const KitObject& object)
        : bases(object.sections.size()),
          symbols(object.object.symbols.size()),
          starts(object.sections.size()),
          ends(object.sections.size()) {}
    Knowledge& of(const Term& term);
    const Knowledge& of(const Term& term) const;
};

// The fixed bits of section bytes [from, to) at `address`, against the
// program: true when all are equal. The range must lie in the program.
bool fixed_bits_agree(const KitSection& section, uint32_t from, uint32_t to, const ProgramImage& program,
                      uint32_t address);

// How many words of [from, to) hold a fixed bit that differs, and how many
// hold fixed bits at all.
struct WordCount {
    uint32_t differing = 0;
    uint32_t compared = 0;
};
WordCount count_differing_words(const KitSection& section, uint32_t from, uint32_t to, const ProgramImage& program,
                                uint32_t address);

// Reads the patches of section bytes [from, to), the section standing at
// `address`, into `bindings`. Returns false when some patch contradicts the
// others or the bytes. With `skip_contradictions`, a contradicting patch is
// left out and counted in `*contradicted` instead (data that a program has
// changed since it was loaded).
bool read_patches(const KitObject& object, uint32_t section, uint32_t from, uint32_t to, uint32_t address,
                  const ProgramImage& program, std::optional<uint32_t> gp, Bindings& bindings,
                  uint32_t* contradicted = nullptr);

// The value a patch's field holds with the addresses known, when all are.
std::optional<uint32_t> patch_value(const PreparedPatch& patch, const Bindings& bindings);

}  // namespace tandrel
