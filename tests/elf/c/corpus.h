/* A small program for the console's processor, built by the GNU cross
   compiler. Its objects are linked as they are and again after a trip
   through LNK; both links must load the same bytes. The code is only ever
   linked, never run: it is written to give the compiler a spread of
   relocations (calls across files, jump tables, pointers in data, big and
   negative offsets, gp-relative data, commons). */
#ifndef CORPUS_H
#define CORPUS_H

typedef __SIZE_TYPE__ size_t;
typedef unsigned int u32;
typedef unsigned char u8;

/* tables.c: data in every kind of section. */
#define BIG_COUNT 20000
#define INIT_COUNT 20000
extern int big_table[BIG_COUNT];   /* .bss, 80000 bytes */
extern int init_table[];          /* .data, 80000 bytes; no bound, so that
                                      main.c may point before it */
extern short small_pair[4];        /* .sdata, gp-relative */
extern int counter;                /* .sbss */
extern int shared_small;           /* a common of 4 bytes: .sbss */
extern int shared_block[300];      /* a common of 1200 bytes: .bss */
extern int *const far_pointers[4];
extern int *before_table;
int table_sum(int from, int to);
int *table_slot(int i);
int note(int i, int v);
int far_read(int which);

/* shapes.c: a struct array with function pointers. */
struct shape {
    int kind;
    int w, h;
    const char *name;
    int (*area)(const struct shape *);
};
extern struct shape shapes[6];
int total_area(void);
const char *shape_name(int kind);
int shape_dispatch(int op, int a, int b);
struct shape *shape_before(int i);

/* main.c */
int compute(int op, int a, int b);
extern int entry_count;

/* text.c */
int render_report(char *out, int size);
int classify_line(const char *line);

/* The library (lib/), archived one object per file. */
void *memcpy(void *dest, const void *src, size_t n);
void *memset(void *dest, int c, size_t n);
void *memmove(void *dest, const void *src, size_t n);
int memcmp(const void *a, const void *b, size_t n);
size_t strlen(const char *s);
int strcmp(const char *a, const char *b);
char *strcpy(char *dest, const char *src);
char *strchr(const char *s, int c);
int is_digit(int c);
int is_alpha(int c);
int is_space(int c);
int format_int(char *out, int value, int base);
int format(char *out, int size, const char *pattern, const int *args);
void sort_ints(int *v, int n, int (*compare)(int, int));
void seed_random(u32 seed);
u32 next_random(void);
u32 crc32(const u8 *p, size_t n);
int lib_unused(int x);

#endif
