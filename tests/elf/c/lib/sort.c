/* Shell sort with a gap table and a comparison through a pointer. */
#include "../corpus.h"

static const int gaps[] = {701, 301, 132, 57, 23, 10, 4, 1};

void sort_ints(int *v, int n, int (*compare)(int, int)) {
    int g;
    for (g = 0; g < (int)(sizeof gaps / sizeof gaps[0]); g++) {
        int gap = gaps[g];
        int i;
        for (i = gap; i < n; i++) {
            int x = v[i];
            int j = i;
            while (j >= gap && compare(v[j - gap], x) > 0) {
                v[j] = v[j - gap];
                j -= gap;
            }
            v[j] = x;
        }
    }
}
