/* What the library modules of the matching kit share: the types, the
   functions each module offers the others, and the variables the program
   defines for them. */
#ifndef KIT_H
#define KIT_H

typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef unsigned int size_t;

/* strs.c */
size_t str_length(const char *s);
char *str_copy(char *dest, const char *src, size_t limit);
int str_compare(const char *a, const char *b);
const char *str_find(const char *s, int c);

/* mems.c */
void *mem_copy(void *dest, const void *src, size_t n);
void *mem_fill(void *dest, int value, size_t n);
int mem_compare(const void *a, const void *b, size_t n);
void *mem_move(void *dest, const void *src, size_t n);

/* heap.c */
void heap_init(void);
void *heap_alloc(size_t size);
void heap_free(void *block);
size_t heap_used(void);

/* fixmath.c: 16.16 fixed point */
s32 fx_mul(s32 a, s32 b);
s32 fx_div(s32 a, s32 b);
s32 fx_sin(s32 angle);
s32 fx_lerp(s32 from, s32 to, s32 t);

/* list.c */
struct node {
    struct node *next;
    int key;
    int value;
};
struct node *list_push(struct node *head, int key, int value);
struct node *list_pop(struct node *head);
int list_length(const struct node *head);
struct node *list_find(struct node *head, int key);

/* dispatch.c */
int cmd_run(int command, int argument);
int cmd_handle(int index, int argument);
const char *cmd_name(int command);

/* rng.c */
void rng_seed(u32 seed);
u32 rng_next(void);
int rng_range(int low, int high);

/* frame.c */
void frame_tick(void);
void frame_clear(int colour);
void frame_pixel(int x, int y, int colour);

/* format.c */
char *fmt_uint(char *out, u32 value);
char *fmt_hex(char *out, u32 value, int digits);
char *fmt_pair(char *out, const char *label, u32 value);

/* refvar.c, built twice: over var_a and over var_b */
int ref_sum(int count);
int ref_scale(int factor, int count);

/* watch.c */
int watch_check(void);
int watch_delta(int previous);

/* The program's own variables. */
extern int frame_count;
extern int screen_width;
extern int screen_height;
extern u16 *frame_buffer;
extern int var_a[8];
extern int var_b[8];

#endif
