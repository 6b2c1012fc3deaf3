/* Character classes from a table of 256 entries in .rodata. */
#include "../corpus.h"

#define D 1 /* digit */
#define U 2 /* upper case */
#define L 4 /* lower case */
#define S 8 /* space */

static const u8 classes[256] = {
    ['0'] = D, ['1'] = D, ['2'] = D, ['3'] = D, ['4'] = D, ['5'] = D, ['6'] = D, ['7'] = D, ['8'] = D, ['9'] = D,
    ['A' ... 'Z'] = U, ['a' ... 'z'] = L, [' '] = S, ['\t'] = S, ['\n'] = S, ['\r'] = S,
};

int is_digit(int c) { return classes[(u8)c] & D; }
int is_alpha(int c) { return classes[(u8)c] & (U | L); }
int is_space(int c) { return classes[(u8)c] & S; }
