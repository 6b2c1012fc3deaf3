/* Number formatting and a small pattern formatter with a switch on the
   conversion character. */
#include "../corpus.h"

/* Expands a pattern into text, with format() taking one int from args for each conversion except
   %% and leaving numbers to format_int(). Both end the output with a zero byte and return the
   length without it. */
static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

int format_int(char *out, int value, int base) {
    char tmp[12];
    int n = 0;
    int len = 0;
    /* Only base 10 shows a sign; in base 16, -1 is taken as unsigned and gives ffffffff. */
    u32 v = (value < 0 && base == 10) ? (u32)-value : (u32)value;
    if (value < 0 && base == 10) out[len++] = '-';
    /* Digits come out lowest first, 123 as 3, 2, 1, and are reversed below. Testing at the end
       lets 0 produce one digit. */
    do {
        tmp[n++] = digits[v % (u32)base];
        v /= (u32)base;
    } while (v);
    while (n) out[len++] = tmp[--n];
    out[len] = 0;
    return len;
}

int format(char *out, int size, const char *pattern, const int *args) {
    int len = 0;
    char number[16];
    const char *text;
    for (; *pattern && len < size - 12; pattern++) {
        if (*pattern != '%') {
            out[len++] = *pattern;
            continue;
        }
        switch (*++pattern) {
            case 'd': len += format_int(out + len, *args++, 10); break;
            case 'u': len += format_int(out + len, *args++, 10); break;
            case 'x': len += format_int(out + len, *args++, 16); break;
            case 'o': len += format_int(out + len, *args++, 8); break;
            case 'b': len += format_int(out + len, *args++, 2); break;
            case 'c': out[len++] = (char)*args++; break;
            case 's':
                /* The argument is a shape kind, not a string pointer. */
                text = shape_name(*args++);
                while (*text && len < size - 1) out[len++] = *text++;
                break;
            case '%': out[len++] = '%'; break;
            default:
                format_int(number, *pattern, 16);
                out[len++] = '?';
                break;
        }
    }
    out[len] = 0;
    return len;
}
