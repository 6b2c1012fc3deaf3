/* Data in every section: arrays beyond 32 KB in .bss and .data (offsets
   whose high half carries), pointers past 64 KB of .data, small gp-relative
   data, commons, read-only pointers with addends, and a pointer before the
   start of an array. */
#include "corpus.h"

static int marks[4];
/* Pointers past 64 KB of .data: the compiler lays data out last first, so
   this comes after init_table. */
int *late_pointers[] = {&big_table[1], &init_table[INIT_COUNT - 1], &marks[3], (int *)&far_pointers[1]};

int big_table[BIG_COUNT];
int init_table[INIT_COUNT] = {7, 6, 5, 4, [INIT_COUNT - 1] = 99};
short small_pair[4] = {1, -2, 3, -4};
int counter;
__attribute__((common)) int shared_small;
__attribute__((common)) int shared_block[300];
static int cache[3000];      /* .bss after big_table: offsets past 64 KB */
static short recent[2];      /* .sbss, a local object */
static int seed_value = 77;  /* .sdata, a local object */
static int history[9000];    /* before marks in .bss: marks lies past
                                0x18000 with a negative low half */

int *const far_pointers[4] = {&big_table[9000], &init_table[INIT_COUNT - 1], &cache[2999], &big_table[0] - 2};
int *before_table = &init_table[0] - 1;

int table_sum(int from, int to) {
    int sum = 0;
    int i;
    for (i = from; i < to; i++) sum += big_table[i] + cache[i % 3000];
    recent[1] = (short)sum;
    return sum + seed_value;
}

int *table_slot(int i) { return &big_table[i + 8191]; }

int note(int i, int v) {
    history[i % 9000] = v;
    marks[i & 3] = v;
    return marks[1] + history[8999];
}

int far_read(int which) {
    switch (which) {
        case 0: return big_table[9000];
        case 1: return big_table[16383];
        case 2: return init_table[8192];
        case 3: return cache[2999];
        case 4: return *far_pointers[which & 3];
        case 5: return small_pair[3] + recent[1] + seed_value;
        case 6: return shared_block[299] + shared_small;
        case 7: return note(which, counter++);
        case 8: return *late_pointers[which & 3];
        default: return before_table[1];
    }
}
