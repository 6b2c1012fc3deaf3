#pragma once

#include <cstddef>
#include <vector>

namespace tandrel {

// Memory for the model's large arrays, indexes and output buffers. Below
// 64 KB a block comes from the C library; larger ones are huge pages where
// the system has them, so that filling tens of megabytes costs a few dozen
// page faults instead of thousands: on virtual machines a fault is dear
// (about 10 us for each 4 KB page on the machines measured), and an array
// that grows to a few hundred KB in the C library's pages faults once for
// every 4 KB it passes through.
// Blocks of 2 MB and more are mapped at a 2 MB boundary; smaller ones share
// 2 MB pages, in slices of 64 KB, instead of each taking (and clearing) a
// page of its own. Blocks are owned by PodVector, BigVector or a Writer,
// which give each back once, with the size it was made with.
inline constexpr size_t big_block_bytes = size_t{64} << 10;

// A block of at least `bytes` bytes (not cleared); throws std::bad_alloc.
void* allocate_block(size_t bytes);
// Gives back a block allocate_block made with the same `bytes`.
void release_block(void* block, size_t bytes) noexcept;
// A block of `new_bytes` (larger or smaller) holding the first `used_bytes`
// of `block` (made with `old_bytes`), which is given back; as many of them
// as fit when it is smaller.
void* grow_block(void* block, size_t old_bytes, size_t used_bytes, size_t new_bytes);

// std::vector on blocks from allocate_block, for the large tables and
// indexes built while listing.
template <typename T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() = default;
    template <typename U>
    BlockAllocator(const BlockAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(allocate_block(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { release_block(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const BlockAllocator<U>&) const noexcept {
        return true;
    }
};
template <typename T>
using BigVector = std::vector<T, BlockAllocator<T>>;

}  // namespace tandrel
