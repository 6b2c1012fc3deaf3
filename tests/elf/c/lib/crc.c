/* CRC-32 with its table built on first use in .bss. */
#include "../corpus.h"

/* Folds each input byte into a 32-bit remainder by table lookup; crc32() calls build_table() first
   while table_ready is zero. */
static u32 table[256];
static int table_ready;

static __attribute__((noinline)) void build_table(void) {
    u32 i;
    for (i = 0; i < 256; i++) {
        u32 c = i;
        int k;
        for (k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    table_ready = 1;
}

u32 crc32(const u8 *p, size_t n) {
    u32 c = 0xFFFFFFFFu;
    if (!table_ready) build_table();
    while (n--) c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    /* For n = 0 the two inversions cancel and the result is 0. */
    return c ^ 0xFFFFFFFFu;
}
