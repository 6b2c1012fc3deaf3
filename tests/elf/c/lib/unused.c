/* A member that nothing calls: the link must leave it out of both programs. */
#include "../corpus.h"

int unused_data[16] = {1, 2, 3};

int lib_unused(int x) { return unused_data[x & 15] + (int)crc32((const u8 *)"unused", 6); }
