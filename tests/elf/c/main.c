/* The entry point and the arithmetic driver: calls into every other file,
   reaches their data through big and negative offsets, keeps function
   pointers in read-only and writable tables. */
#include "corpus.h"

int entry_count = 1;        /* .sdata */
int last_result;            /* .sbss */
char report[256];           /* .bss */
static int run_log[64];     /* .bss, a local object */
static int run_index;       /* .sbss, a local object */
const char banner[] = "tandrel round trip";

/* Undefined symbols plus and minus constants, in a data word each. */
int *edge_pointers[] = {&init_table[-2], &big_table[BIG_COUNT], &big_table[9000], &init_table[INIT_COUNT - 1]};
static int read_far_two(void) { return far_read(2); }
int (*hooks[])(void) = {total_area, read_far_two, 0};

static __attribute__((noinline)) void log_value(int v) { run_log[run_index++ & 63] = v; }

static __attribute__((noinline)) int op_add(int a, int b) { return a + b; }
static __attribute__((noinline)) int op_sub(int a, int b) { return a - b; }
static __attribute__((noinline)) int op_mul(int a, int b) { return a * b; }
static __attribute__((noinline)) int op_div(int a, int b) { return b ? a / b : 0; }
static __attribute__((noinline)) int op_rem(int a, int b) { return b ? a % b : 0; }
static int (*const ops[])(int, int) = {op_add, op_sub, op_mul, op_div, op_rem};

int compute(int op, int a, int b) {
    switch (op) {
        case 0: return ops[0](a, b);
        case 1: return ops[1](a, b);
        case 2: return ops[2](a, b) + small_pair[2];
        case 3: return ops[3](a, b) - *(int *)((u32)init_table - 4u);
        case 4: return ops[4](a, b) + big_table[9000];
        case 5: return a << (b & 31);
        case 6: return shape_dispatch(a & 7, a, b);
        case 7: return init_table[INIT_COUNT - 10] ^ b;
        case 8: return (a > b) ? a : b;
        case 9: return *table_slot(a & 1023) + shared_small;
        default: return -1;
    }
}

int compare_up(int a, int b) { return a - b; }
static __attribute__((noinline)) int compare_down(int a, int b) { return b - a; }

void start(void) {
    int values[16];
    int i;
    seed_random(1234);
    for (i = 0; i < 16; i++) values[i] = (int)(next_random() % 1000u);
    sort_ints(values, 16, (entry_count & 1) ? compare_up : compare_down);
    for (i = 0; i < 16; i++) log_value(compute(i % 11, values[i], i + 1));
    last_result = table_sum(0, BIG_COUNT) + total_area() + far_read(entry_count);
    last_result += render_report(report, (int)sizeof report);
    last_result += (int)crc32((const u8 *)banner, sizeof banner - 1);
    last_result += shape_before(entry_count)->w + hooks[entry_count & 1]();
    for (;;) log_value(last_result);
}
