/* Memory blocks: copy, fill, compare, and a move that copies forwards when
   it can. */
#include "kit.h"

/* Works on blocks in words where alignment allows and in bytes otherwise. mem_move hands over to
   mem_copy unless dest starts inside the source block. */
void *mem_copy(void *dest, const void *src, size_t n) {
    u8 *d = dest;
    const u8 *s = src;
    /* One test for three conditions: a low bit set in either address or the length rules out word
       copying. */
    if ((((u32)d | (u32)s | n) & 3) == 0) {
        for (; n; n -= 4, d += 4, s += 4) *(u32 *)d = *(const u32 *)s;
        return dest;
    }
    while (n--) *d++ = *s++;
    return dest;
}

void *mem_fill(void *dest, int value, size_t n) {
    u8 *d = dest;
    /* An unaligned start fails at once, leaving the whole block to the byte loop. */
    while (n >= 4 && ((u32)d & 3) == 0) {
        *(u32 *)d = (u8)value * 0x01010101u;
        d += 4;
        n -= 4;
    }
    while (n--) *d++ = (u8)value;
    return dest;
}

int mem_compare(const void *a, const void *b, size_t n) {
    const u8 *x = a;
    const u8 *y = b;
    for (; n; n--, x++, y++)
        if (*x != *y) return *x - *y;
    return 0;
}

void *mem_move(void *dest, const void *src, size_t n) {
    u8 *d = dest;
    const u8 *s = src;
    if (d <= s || d >= s + n) return mem_copy(dest, src, n);
    while (n--) d[n] = s[n];
    return dest;
}
