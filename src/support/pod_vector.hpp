#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

#include "support/big_block.hpp"

namespace tandrel {

// A growable array of plain records, in memory from allocate_block: the
// model's largest arrays (patches, symbols, names, expressions) grow to the
// size of the file and are filled in huge pages where the system has them.
template <typename T>
struct PodVector {
    static_assert(std::is_trivially_copyable_v<T>);
    using value_type = T;

    T* block = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    PodVector() = default;
    // `n` value-initialised elements.
    explicit PodVector(size_t n) { resize(n); }
    PodVector(const PodVector&) = delete;
    PodVector& operator=(const PodVector&) = delete;
    PodVector(PodVector&& other) noexcept
        : block(std::exchange(other.block, nullptr)),
          count(std::exchange(other.count, 0)),
          capacity(std::exchange(other.capacity, 0)) {}
    PodVector& operator=(PodVector&& other) noexcept {
        if (this != &other) {
            release_block(block, capacity * sizeof(T));
            block = std::exchange(other.block, nullptr);
            count = std::exchange(other.count, 0);
            capacity = std::exchange(other.capacity, 0);
        }
        return *this;
    }
    ~PodVector() { release_block(block, capacity * sizeof(T)); }
    void swap(PodVector& other) noexcept {
        std::swap(block, other.block);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
    }

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T* data() { return block; }
    const T* data() const { return block; }
    T& operator[](size_t i) { return block[i]; }
    const T& operator[](size_t i) const { return block[i]; }
    T& back() { return block[count - 1]; }
    T* begin() { return block; }
    T* end() { return block + count; }
    const T* begin() const { return block; }
    const T* end() const { return block + count; }
    auto rbegin() { return std::reverse_iterator<T*>(end()); }
    auto rend() { return std::reverse_iterator<T*>(begin()); }
    auto rbegin() const { return std::reverse_iterator<const T*>(end()); }
    auto rend() const { return std::reverse_iterator<const T*>(begin()); }

    void push_back(const T& value) {
        if (count == capacity) reserve(capacity < 256 ? 256 : capacity * 2);
        block[count++] = value;
    }
    // New elements are value-initialised (filled through a local pointer:
    // stores through `block` might change `count`, as far as the compiler
    // can tell, which would keep it from filling more than an element a step).
    void resize(size_t n) {
        if (n > capacity) reserve(n > capacity * 2 ? n : capacity * 2);
        if (n > count) std::fill(block + count, block + n, T{});
        count = n;
    }
    void append(const T* values, size_t n) {
        if (n > capacity - count) reserve(count + n > capacity * 2 ? count + n : capacity * 2);
        std::copy(values, values + n, block + count);
        count += n;
    }
    void clear() { count = 0; }

    // Gives back the memory past the elements.
    void shrink_to_fit() {
        if (count == capacity) return;
        if (count == 0) {
            release_block(block, capacity * sizeof(T));
            block = nullptr;
        } else {
            block = static_cast<T*>(grow_block(block, capacity * sizeof(T), count * sizeof(T), count * sizeof(T)));
        }
        capacity = count;
    }

    void reserve(size_t n) {
        if (n <= capacity) return;
        block = static_cast<T*>(grow_block(block, capacity * sizeof(T), count * sizeof(T), n * sizeof(T)));
        capacity = n;
    }
};

}  // namespace tandrel
