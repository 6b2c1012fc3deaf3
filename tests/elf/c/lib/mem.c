/* Memory blocks, as the compiler itself may call them. */
#include "../corpus.h"

/* Copies, fills and compares blocks byte by byte; memmove() relies on memcpy() going upwards. */
void *memcpy(void *dest, const void *src, size_t n) {
    u8 *d = dest;
    const u8 *s = src;
    while (n--) *d++ = *s++;
    return dest;
}

void *memset(void *dest, int c, size_t n) {
    u8 *d = dest;
    while (n--) *d++ = (u8)c;
    return dest;
}

void *memmove(void *dest, const void *src, size_t n) {
    u8 *d = dest;
    const u8 *s = src;
    /* Going upwards reads overlapping source bytes before they are overwritten; otherwise the loop
       below runs from the end down. */
    if (d < s) return memcpy(dest, src, n);
    while (n--) d[n] = s[n];
    return dest;
}

int memcmp(const void *a, const void *b, size_t n) {
    const u8 *x = a;
    const u8 *y = b;
    for (; n; n--, x++, y++)
        if (*x != *y) return *x - *y;
    return 0;
}
