/* Strings: length, bounded copy, comparison, search. */
#include "kit.h"

/* Handles zero-terminated strings byte by byte; str_copy writes at most limit bytes, terminator
   included. */
size_t str_length(const char *s) {
    const char *p = s;
    while (*p) p++;
    return (size_t)(p - s);
}

char *str_copy(char *dest, const char *src, size_t limit) {
    char *d = dest;
    /* Without this, --limit would wrap around to a huge count. */
    if (limit == 0) return dest;
    while (--limit && *src) *d++ = *src++;
    *d = 0;
    return dest;
}

int str_compare(const char *a, const char *b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return (u8)*a - (u8)*b;
}

const char *str_find(const char *s, int c) {
    for (; *s; s++)
        if (*s == (char)c) return s;
    /* The terminator counts as a match when c is 0. */
    return c == 0 ? s : 0;
}
