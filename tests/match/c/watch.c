/* Watches the program's tables and frame counter. */
#include "kit.h"

/* Reports frame_count when the summed difference of the two tables has changed since the last
   check, otherwise -1. */
static int watch_seen;

int watch_check(void) {
    int sum = 0;
    int i;
    for (i = 0; i < 8; i++) sum += var_a[i] - var_b[i];
    if (sum != watch_seen) {
        watch_seen = sum;
        return frame_count;
    }
    return -1;
}

int watch_delta(int previous) {
    int now = frame_count;
    int delta = now - previous;
    /* With previous 65535 and now 2, -65533 becomes 3. */
    if (delta < 0) delta += 0x10000;
    return delta + var_a[7] - var_b[0];
}
