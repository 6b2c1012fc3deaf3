#include "support/big_block.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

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

// Blocks smaller than a huge page share huge pages, in slices of 64 KB: a
// mapping of its own would take (and clear) a whole 2 MB page for each.
// Pages, once mapped, stay for the run; freed slices are handed out again.
constexpr size_t slice_bytes = size_t{64} << 10;
constexpr uint32_t slices_per_page = huge_page / slice_bytes;
static_assert(slices_per_page == 32);

struct SharedPage {
    char* start;
    uint32_t used = 0;  // a bit per slice
};

struct SharedPages {
    std::mutex mutex;
    std::vector<SharedPage> pages;
};

SharedPages& shared_pages() {
    static SharedPages pool;
    return pool;
}

bool is_shared(size_t bytes) { return bytes >= big_block_bytes && bytes < huge_page; }

// `count` slices from bit `first` on.
uint32_t slice_mask(uint32_t first, uint32_t count) {
    return static_cast<uint32_t>(((uint64_t{1} << count) - 1) << first);
}
uint32_t slice_count(size_t bytes) { return static_cast<uint32_t>((bytes + slice_bytes - 1) / slice_bytes); }

void* allocate_shared(size_t bytes) {
    const uint32_t count = slice_count(bytes);
    SharedPages& pool = shared_pages();
    const std::lock_guard lock(pool.mutex);
    for (SharedPage& page : pool.pages) {
        for (uint32_t first = 0; first + count <= slices_per_page; ++first) {
            if ((page.used & slice_mask(first, count)) != 0) continue;
            page.used |= slice_mask(first, count);
            return page.start + size_t{first} * slice_bytes;
        }
    }
    pool.pages.reserve(pool.pages.size() + 1);  // before mapping: nothing to undo when it throws
    auto* start = static_cast<char*>(map_aligned(huge_page));
    pool.pages.push_back(SharedPage{start, slice_mask(0, count)});
    return start;
}

// The page holding a shared block, and the block's first slice there.
SharedPage& page_of(SharedPages& pool, const void* block, uint32_t& first) {
    const auto* at = static_cast<const char*>(block);
    for (SharedPage& page : pool.pages) {
        if (at >= page.start && at < page.start + huge_page) {
            first = static_cast<uint32_t>((at - page.start) / slice_bytes);
            return page;
        }
    }
    std::abort();  // not a shared block: a caller passed the wrong size
}

void release_shared(void* block, size_t bytes) noexcept {
    SharedPages& pool = shared_pages();
    const std::lock_guard lock(pool.mutex);
    uint32_t first = 0;
    SharedPage& page = page_of(pool, block, first);
    page.used &= ~slice_mask(first, slice_count(bytes));
}

// Whether the shared block can grow to `new_bytes` where it stands.
bool grow_shared_in_place(void* block, size_t old_bytes, size_t new_bytes) {
    SharedPages& pool = shared_pages();
    const std::lock_guard lock(pool.mutex);
    uint32_t first = 0;
    SharedPage& page = page_of(pool, block, first);
    const uint32_t old_count = slice_count(old_bytes);
    const uint32_t new_count = slice_count(new_bytes);
    if (new_count <= old_count) {
        page.used &= ~slice_mask(first + new_count, old_count - new_count);
        return true;
    }
    if (first + new_count > slices_per_page) return false;
    const uint32_t more = slice_mask(first + old_count, new_count - old_count);
    if ((page.used & more) != 0) return false;
    page.used |= more;
    return true;
}

}  // namespace

void* allocate_block(size_t bytes) {
    if (is_shared(bytes)) return allocate_shared(bytes);
    if (bytes >= big_block_bytes) return map_aligned(bytes);
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void release_block(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (is_shared(bytes)) {
        release_shared(block, bytes);
    } else if (bytes >= big_block_bytes) {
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
    if (block != nullptr && is_shared(old_bytes) && is_shared(new_bytes) &&
        grow_shared_in_place(block, old_bytes, new_bytes))
        return block;
    if (move_mappings && block != nullptr && old_bytes >= huge_page && new_bytes >= huge_page) {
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
