/* A pseudo-random generator whose state lives in small data. */
#include "kit.h"

static u32 rng_state = 0x2545F491;  /* .sdata with -G8 */
u32 rng_calls;                      /* .sbss with -G8 */

void rng_seed(u32 seed) {
    rng_state = seed ? seed : 0x2545F491;
    rng_calls = 0;
    rng_next();
    rng_next();
}

u32 rng_next(void) {
    u32 x = rng_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng_state = x;
    rng_calls++;
    return x;
}

int rng_range(int low, int high) {
    u32 span;
    if (high <= low) return low;
    span = (u32)(high - low) + 1;
    return low + (int)(rng_next() % span);
}
