/* The program around the library: defines the variables the library
   references, has code and data of its own, and calls every library module
   it was linked with. The calls are weak, so that one source serves every
   choice of modules: what is not linked is skipped at run time. */
#include "kit.h"

int frame_count;                 /* .sbss with -G8 */
int screen_width = 320;          /* .sdata with -G8 */
int screen_height = 240;
u16 *frame_buffer;
int var_a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
int var_b[8];
static u16 main_screen[64 * 48];
static char main_text[64];
const char main_title[] = "tandrel match";

#define WEAK __attribute__((weak))
WEAK size_t str_length(const char *s);
WEAK char *str_copy(char *dest, const char *src, size_t limit);
WEAK void *mem_copy(void *dest, const void *src, size_t n);
WEAK void heap_init(void);
WEAK s32 fx_sin(s32 angle);
WEAK struct node *list_push(struct node *head, int key, int value);
WEAK int list_length(const struct node *head);
WEAK int cmd_handle(int index, int argument);
WEAK void rng_seed(u32 seed);
WEAK int rng_range(int low, int high);
WEAK void frame_tick(void);
WEAK void frame_pixel(int x, int y, int colour);
WEAK char *fmt_pair(char *out, const char *label, u32 value);
WEAK int ref_sum(int count);
WEAK int watch_check(void);

static int main_checksum(const u8 *p, int n) {
    int sum = 0;
    while (n-- > 0) sum = (sum << 1) ^ *p++ ^ (sum >> 7);
    return sum;
}

void start(void) {
    struct node *list = 0;
    int i;
    int result = 0;
    frame_buffer = main_screen;
    screen_width = 64;
    screen_height = 48;
    if (heap_init) heap_init();
    if (rng_seed) rng_seed(7);
    for (i = 0; i < 16; i++) {
        if (list_push) list = list_push(list, i, rng_range ? rng_range(0, 99) : i);
        if (frame_pixel) frame_pixel(i, i * 2, 0x7FFF);
        if (frame_tick) frame_tick();
        if (cmd_handle) result += cmd_handle(i & 7, i);
        if (fx_sin) result += fx_sin(i << 12);
    }
    if (list_length) result += list_length(list);
    if (str_copy) str_copy(main_text, main_title, sizeof main_text);
    if (str_length) result += (int)str_length(main_text);
    if (mem_copy) mem_copy(var_b, var_a, sizeof var_a);
    if (fmt_pair) fmt_pair(main_text, "sum", (u32)result);
    if (ref_sum) result += ref_sum(8);
    if (watch_check) result += watch_check();
    var_b[0] = result + main_checksum((const u8 *)main_text, 64);
    for (;;) frame_count++;
}
