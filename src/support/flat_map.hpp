#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/big_block.hpp"

namespace tandrel {

// A map from 32-bit keys to 32-bit values held in one array (open addressing,
// linear probing). The indexes of the model answer one lookup per listed word
// and per relocation, so they must not chase a pointer per entry. The value
// UINT32_MAX is reserved: it marks an empty slot.
struct FlatMap {
    struct Slot {
        uint32_t key;
        uint32_t value;
        bool operator==(const Slot&) const = default;
    };
    static constexpr uint32_t empty = UINT32_MAX;

    BigVector<Slot> slots;  // size is zero or a power of two
    size_t count = 0;

    const uint32_t* find(uint32_t key) const {
        if (slots.empty()) return nullptr;
        const size_t mask = slots.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.value == empty) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }

    // The value stored for key, inserting `initial` first when there is none.
    // The second member tells whether it was inserted.
    std::pair<uint32_t*, bool> find_or_insert(uint32_t key, uint32_t initial) {
        // A lookup of a key that is there changes nothing (the listing's
        // threads look sections up at once).
        if (uint32_t* found = const_cast<uint32_t*>(find(key))) return {found, false};
        if ((count + 1) * 4 > slots.size() * 3) grow();
        const size_t mask = slots.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots[i];
            if (slot.value == empty) {
                slot = {key, initial};
                ++count;
                return {&slot.value, true};
            }
        }
    }

    void set(uint32_t key, uint32_t value) { *find_or_insert(key, value).first = value; }

    void clear() {
        BigVector<Slot>().swap(slots);  // gives the memory back
        count = 0;
    }

private:
    static size_t hash(uint32_t key) { return (uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32; }

    void grow() {
        BigVector<Slot> old = std::move(slots);
        slots.assign(old.empty() ? 16 : old.size() * 2, Slot{0, empty});
        count = 0;
        for (const Slot& slot : old)
            if (slot.value != empty) find_or_insert(slot.key, slot.value);
    }
};

}  // namespace tandrel
