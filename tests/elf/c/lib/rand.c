/* A linear congruential generator with its state in small data. */
#include "../corpus.h"

static u32 state = 1;
u32 random_calls;

void seed_random(u32 seed) { state = seed ? seed : 1; }

u32 next_random(void) {
    random_calls++;
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
}
