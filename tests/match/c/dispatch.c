/* Commands: a switch dense enough for a jump table in .rodata, handlers in
   a pointer table in .data, names in a table of pointers to strings. */
#include "kit.h"

static int cmd_double(int x) { return x * 2 + 1; }
static int cmd_negate(int x) { return -x ^ 0x55; }
static int cmd_square(int x) { return x * x - 3; }
static int cmd_halve(int x) { return (x >> 1) + (x & 1); }

int (*cmd_handlers[4])(int) = {cmd_double, cmd_negate, cmd_square, cmd_halve};
const char *const cmd_names[] = {"stop", "move", "turn", "jump", "fire", "wait", "load", "save"};
int cmd_last = -1;

int cmd_run(int command, int argument) {
    cmd_last = command;
    switch (command) {
        case 0: return 0;
        case 1: return argument + 17;
        case 2: return argument * 3 - 5;
        case 3: return argument << 4;
        case 4: return (argument >> 2) ^ 0x1234;
        case 5: return argument | 0x8000;
        case 6: return argument - 100;
        case 7: return ~argument;
        case 8: return argument / 7;
        default: return -1;
    }
}

int cmd_handle(int index, int argument) {
    if (index < 0 || index >= 4) return cmd_run(index, argument);
    return cmd_handlers[index](argument) + cmd_run(index + 4, argument);
}

const char *cmd_name(int command) {
    if (command < 0 || command >= (int)(sizeof cmd_names / sizeof cmd_names[0])) return "none";
    return cmd_names[command];
}
