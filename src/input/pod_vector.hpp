#pragma once

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>

namespace tandrel {

// A growable array of plain records that grows with realloc. Large blocks are
// mapped memory, which the C library moves by remapping: growing costs
// neither a copy nor touching the old pages again, and the model's largest
// arrays (expressions, patches, symbols) grow to the size of the file.
template <typename T>
struct PodVector {
    static_assert(std::is_trivially_copyable_v<T>);

    struct Release {
        void operator()(T* memory) const { std::free(memory); }
    };
    std::unique_ptr<T, Release> block;
    size_t count = 0;
    size_t capacity = 0;

    PodVector() = default;
    PodVector(PodVector&&) noexcept = default;
    PodVector& operator=(PodVector&&) noexcept = default;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T* data() { return block.get(); }
    const T* data() const { return block.get(); }
    T& operator[](size_t i) { return block.get()[i]; }
    const T& operator[](size_t i) const { return block.get()[i]; }
    T& back() { return block.get()[count - 1]; }
    T* begin() { return block.get(); }
    T* end() { return block.get() + count; }
    const T* begin() const { return block.get(); }
    const T* end() const { return block.get() + count; }
    auto rbegin() { return std::reverse_iterator<T*>(end()); }
    auto rend() { return std::reverse_iterator<T*>(begin()); }
    auto rbegin() const { return std::reverse_iterator<const T*>(end()); }
    auto rend() const { return std::reverse_iterator<const T*>(begin()); }

    void push_back(const T& value) {
        if (count == capacity) reserve(capacity < 256 ? 256 : capacity * 2);
        block.get()[count++] = value;
    }
    // New elements are value-initialised.
    void resize(size_t n) {
        if (n > capacity) reserve(n > capacity * 2 ? n : capacity * 2);
        for (size_t i = count; i < n; ++i) block.get()[i] = T{};
        count = n;
    }
    void append(const T* values, size_t n) {
        if (n > capacity - count) reserve(count + n > capacity * 2 ? count + n : capacity * 2);
        std::copy(values, values + n, block.get() + count);
        count += n;
    }
    void clear() { count = 0; }
    void reserve(size_t n) {
        if (n <= capacity) return;
        void* grown = std::realloc(block.get(), n * sizeof(T));
        if (grown == nullptr) throw std::bad_alloc();
        static_cast<void>(block.release());
        block.reset(static_cast<T*>(grown));
        capacity = n;
    }
};

}  // namespace tandrel
