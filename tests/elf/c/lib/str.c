/* Strings ended by a zero byte. */
#include "../corpus.h"

/* Walks strings byte by byte up to their zero byte. */
size_t strlen(const char *s) {
    const char *p = s;
    while (*p) p++;
    return (size_t)(p - s);
}

int strcmp(const char *a, const char *b) {
    while (*a && *a == *b) a++, b++;
    /* Compared as unsigned, so 0x80 ranks above 0x7F. */
    return (u8)*a - (u8)*b;
}

char *strcpy(char *dest, const char *src) {
    char *d = dest;
    while ((*d++ = *src++) != 0) {}
    return dest;
}

char *strchr(const char *s, int c) {
    for (; *s; s++)
        if (*s == (char)c) return (char *)s;
    /* Searching for zero finds the terminator itself. */
    return c == 0 ? (char *)s : 0;
}
