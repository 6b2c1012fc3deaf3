/* Numbers as text: decimal, hexadecimal with a digit table in .rodata, and
   a labelled pair built with the string helpers. */
#include "kit.h"

static const char fmt_digits[] = "0123456789ABCDEF";

char *fmt_uint(char *out, u32 value) {
    char buffer[12];
    int n = 0;
    do {
        buffer[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *out++ = buffer[--n];
    *out = 0;
    return out;
}

char *fmt_hex(char *out, u32 value, int digits) {
    int shift;
    if (digits < 1) digits = 1;
    if (digits > 8) digits = 8;
    for (shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out++ = fmt_digits[(value >> shift) & 15];
    *out = 0;
    return out;
}

char *fmt_pair(char *out, const char *label, u32 value) {
    size_t n = str_length(label);
    str_copy(out, label, n + 1);
    out += n;
    *out++ = '=';
    *out++ = '0';
    *out++ = 'x';
    return fmt_hex(out, value, 8);
}
