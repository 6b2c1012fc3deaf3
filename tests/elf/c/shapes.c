/* A struct array holding strings and local function pointers, a switch of
   string literals, and a pointer one element before the array. */
#include "corpus.h"

/* Keeps a table of shapes whose area functions are called through pointers, and looks up names and
   operations by number. shape_dispatch() and compute() in main.c call each other. */
static __attribute__((noinline)) int rect_area(const struct shape *s) { return s->w * s->h; }
static __attribute__((noinline)) int tri_area(const struct shape *s) { return s->w * s->h / 2; }
static __attribute__((noinline)) int square_area(const struct shape *s) { return s->w * s->w; }
static __attribute__((noinline)) int no_area(const struct shape *s) { return s->kind - s->kind; }

struct shape shapes[6] = {
    {1, 3, 4, "rectangle", rect_area}, {2, 5, 6, "triangle", tri_area}, {3, 7, 0, "square", square_area},
    {4, 2, 2, "circle", no_area},      {5, 9, 1, "line", no_area},      {6, 8, 8, "big square", square_area},
};

int total_area(void) {
    int sum = 0;
    int i;
    /* The six areas are 12, 15, 49, 0, 0 and 64, so the sum is 140. */
    for (i = 0; i < 6; i++) sum += shapes[i].area(&shapes[i]);
    return sum;
}

const char *shape_name(int kind) {
    switch (kind) {
        case 0: return "none";
        case 1: return "rectangle";
        case 2: return "triangle";
        case 3: return "square";
        case 4: return "circle";
        case 5: return "line";
        case 6: return "point";
        case 7: return "polygon";
        /* The mask keeps the index within 0 to 3, also for negative kinds: 9 gives "triangle" and
           -1 gives "circle". */
        default: return shapes[kind & 3].name;
    }
}

int shape_dispatch(int op, int a, int b) {
    switch (op) {
        /* This is compute(1, a, b), a subtraction, so the mutual calls end there. */
        case 0: return compute(op + 1, a, b);
        case 1: return (int)strlen(shape_name(a));
        case 2: return shapes[a & 3].area(&shapes[b & 3]);
        case 3: return a * 3 + b;
        case 4: return a - b * 5;
        case 5: return entry_count + a;
        case 6: return shapes[5].h + b;
        default: return total_area();
    }
}

/* An index of 1 gives the first element. */
struct shape *shape_before(int i) { return &shapes[i - 1]; }
