/* Commands: a switch dense enough for a jump table in .rodata, handlers in
   a pointer table in .data, names in a table of pointers to strings. */
#include "kit.h"

/* Runs numbered commands in two ways: cmd_run computes a result in a switch, while cmd_handle
   sends 0 to 3 through the handler table and adds cmd_run's result for index + 4. Any other index
   goes straight to cmd_run. Both paths leave the number given to cmd_run in cmd_last. */
static int cmd_double(int x) {
    int y = x * 2 + 1;
    return y > 1000 ? 1000 : y < -1000 ? -1000 : y;
}
static int cmd_negate(int x) {
    int y = -x ^ 0x55;
    return (y & 0xFF) == 0 ? y + 3 : y - (x >> 3);
}
static int cmd_square(int x) {
    int y = x * x - 3;
    return y < 0 ? 0 : y > 0xFFFF ? 0xFFFF : y;
}
static int cmd_halve(int x) {
    /* Halves rounding up: 5 gives 2 + 1 = 3, and the result is 3 ^ 20 = 23. */
    int y = (x >> 1) + (x & 1);
    return x < 0 ? -y * 3 : y ^ (x << 2);
}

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
    /* For index 2 and argument 5 this is cmd_square's 22 plus 5 - 100, so -73, and cmd_last
       becomes 6. */
    return cmd_handlers[index](argument) + cmd_run(index + 4, argument);
}

const char *cmd_name(int command) {
    if (command < 0 || command >= (int)(sizeof cmd_names / sizeof cmd_names[0])) return "none";
    return cmd_names[command];
}
