#include "support/big_block.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tandrel {

namespace {

constexpr size_t huge_page = size_t{2} << 20;

// ThreadSanitizer does not follow a mapping that mremap moves: it would take
// accesses at the new place for accesses to whatever stood there before,
// made by another thread. Under it, large blocks grow by copying.
#if defined(__SANITIZE_THREAD__)
constexpr bool move_mappings = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool move_mappings = false;
#else
constexpr bool move_mappings = true;
#endif
#else
constexpr bool move_mappings = true;
#endif

size_t mapped_length(size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }

void* map_aligned(size_t bytes) {
    const size_t length = mapped_length(bytes);
    // Map a huge page more than needed, then cut it back to the boundary.
    void* mapped = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + huge_page - 1) & ~(huge_page - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const uintptr_t tail = aligned + length;
    const uintptr_t mapped_end = start + length + huge_page;
    if (mapped_end > tail) ::munmap(reinterpret_cast<void*>(tail), mapped_end - tail);
    // Only advice: where huge pages are off, the block is ordinary memory.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* allocate_block(size_t bytes) {
    if (bytes >= big_block_bytes) return map_aligned(bytes);
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void release_block(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes >= big_block_bytes) {
        ::munmap(block, mapped_length(bytes));
    } else {
        std::free(block);
    }
}

void* grow_block(void* block, size_t old_bytes, size_t used_bytes, size_t new_bytes) {
    if (new_bytes < big_block_bytes && old_bytes < big_block_bytes) {
        void* grown = std::realloc(block, new_bytes);
        if (grown == nullptr) throw std::bad_alloc();
        return grown;
    }
    if (move_mappings && block != nullptr && old_bytes >= big_block_bytes && new_bytes >= big_block_bytes) {
        const size_t old_length = mapped_length(old_bytes);
        const size_t new_length = mapped_length(new_bytes);
        if (new_length == old_length) return block;  // the mapping already has room
        // Moving a mapping moves its pages: nothing is copied or cleared again.
        void* moved = ::mremap(block, old_length, new_length, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) throw std::bad_alloc();
        ::madvise(moved, new_length, MADV_HUGEPAGE);
        return moved;
    }
    void* grown = allocate_block(new_bytes);
    if (used_bytes > 0) std::memcpy(grown, block, used_bytes < new_bytes ? used_bytes : new_bytes);
    release_block(block, old_bytes);
    return grown;
}

}  // namespace tandrel
