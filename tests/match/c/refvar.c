/* Sums over one of the program's tables: built once with REF_VAR=var_a and
   once with REF_VAR=var_b, the two objects hold the same code and differ
   only in the variable they reference. */
#include "kit.h"

#ifndef REF_VAR
#define REF_VAR var_a
#endif

int ref_sum(int count) {
    int total = 0;
    int i;
    if (count > 8) count = 8;
    for (i = 0; i < count; i++) total += REF_VAR[i] * (i + 1);
    return total;
}

int ref_scale(int factor, int count) {
    int i;
    if (count > 8) count = 8;
    for (i = 0; i < count; i++) REF_VAR[i] = REF_VAR[i] * factor + i;
    return REF_VAR[0];
}
