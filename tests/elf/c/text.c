/* Strings: a keyword table, a line classifier with a state machine, and a
   report formatted through the library. */
#include "corpus.h"

/* Classifies a line by keyword or state machine, and formats a report that goes through the same
   classifier. A keyword's position here is its return value, so reordering changes results. */
static const char *const keywords[] = {"begin", "end", "if", "then", "else", "while", "do", "return"};
/* Copies stop at 127 bytes, so the last byte stays zero and ends the string. */
static char line_buffer[128];  /* .bss, a local object */
int lines_seen;                /* .sbss */

int classify_line(const char *line) {
    int k;
    int state = 0;
    lines_seen++;
    for (k = 0; k < (int)(sizeof keywords / sizeof keywords[0]); k++)
        if (strcmp(line, keywords[k]) == 0) return k;
    for (; *line; line++) {
        switch (state) {
            case 0: state = is_digit(*line) ? 1 : is_alpha(*line) ? 2 : 3; break;
            case 1: if (!is_digit(*line)) state = 4; break;
            case 2: if (is_space(*line)) state = 5; break;
            case 3: state = strchr("+-*/", *line) ? 6 : 3; break;
            case 4: state = 7; break;
            case 5: state = is_alpha(*line) ? 2 : 5; break;
            default: state = 7; break;
        }
    }
    return 100 + state;
}

int render_report(char *out, int size) {
    int args[4];
    int n;
    /* Read before classify_line below increments it, so the report leaves itself out of the count. */
    args[0] = lines_seen;
    args[1] = total_area();
    args[2] = far_read(1);
    args[3] = counter;
    n = format(out, size, "lines %d area %d far %x count %d %s\n", args);
    memcpy(line_buffer, out, (size_t)(n < 127 ? n : 127));
    return n + classify_line(line_buffer) + (int)strlen("report done");
}
