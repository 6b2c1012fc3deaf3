/* A tiny allocator: blocks carved from one pool, each with a size word in
   front, freed blocks kept on a list and reused when big enough. */
#include "kit.h"

#define POOL_WORDS 2048

static u32 heap_pool[POOL_WORDS];   /* .bss */
static u32 heap_top;                /* small data with -G8 */
static u32 *heap_free_list;         /* small data with -G8 */
u32 heap_peak = 0;

void heap_init(void) {
    heap_top = 0;
    heap_free_list = 0;
    heap_peak = 0;
    mem_fill(heap_pool, 0, sizeof heap_pool);
}

void *heap_alloc(size_t size) {
    u32 words = (size + 3) / 4 + 1;
    u32 **link = &heap_free_list;
    while (*link) {
        u32 *block = *link;
        if (block[0] >= words) {
            *link = (u32 *)block[1];
            return block + 1;
        }
        link = (u32 **)&block[1];
    }
    if (heap_top + words > POOL_WORDS) return 0;
    u32 *block = &heap_pool[heap_top];
    block[0] = words;
    heap_top += words;
    if (heap_top > heap_peak) heap_peak = heap_top;
    return block + 1;
}

void heap_free(void *pointer) {
    if (!pointer) return;
    u32 *block = (u32 *)pointer - 1;
    block[1] = (u32)heap_free_list;
    heap_free_list = block;
}

size_t heap_used(void) {
    size_t free_words = 0;
    for (u32 *block = heap_free_list; block; block = (u32 *)block[1]) free_words += block[0];
    return (heap_top - free_words) * 4;
}
